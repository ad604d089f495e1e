// The handlers of the action table: each carries out its action on the
// object getactionobject made. Address-book changes are saved at once, so
// that a restart of the server still finds them.
#pragma once

#include "msgcore/triggers/action_object.h"

void do_nothing(ActionObject& o);
void del_entry(ActionObject& o);
void del_number(ActionObject& o);
void del_name(ActionObject& o);
void del_grp(ActionObject& o);
void add_entry(ActionObject& o);
void add_grp(ActionObject& o);
void add_preconf_sms(ActionObject& o);
void set_date_from_message(ActionObject& o);
