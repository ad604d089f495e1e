// The API of the web interface, one file per page.
#pragma once

#include <httplib.h>

#include "tools/web/http_util.h"

namespace web {

void add_contact_routes(httplib::Server& s, const App& app);
void add_group_routes(httplib::Server& s, const App& app);
void add_send_routes(httplib::Server& s, const App& app);
void add_mailbox_routes(httplib::Server& s, const App& app);
void add_status_routes(httplib::Server& s, const App& app);
void add_trigger_routes(httplib::Server& s, const App& app);
void add_csv_routes(httplib::Server& s, const App& app);

}  // namespace web
