// What every API handler of the web interface shares: reading the browser's
// input (UTF-8) into the gateway's Latin-1, the identities of contacts and
// groups, the gateway's replies put into words, and JSON answers.
#pragma once

#include <httplib.h>

#include <string>
#include <vector>

#include "tools/web/gateway_link.h"
#include "tools/web/json.h"
#include "tools/web/records.h"

namespace web {

struct App {
  GatewayLink link;
  std::string static_dir;
  int port = 0;  // the port the server listens on (for the Host check)
};

// Every /api/ request must come from the interface's own pages: the Host is
// this server on the loopback address, and the X-Requested-By header is set
// (a page of another site cannot set it without the server's consent).
bool request_allowed(const httplib::Request& req, int port, std::string* why);

// A text parameter in Latin-1; false with *error when it holds a character
// that Latin-1 lacks. Missing parameters are "".
bool latin1_param(const httplib::Request& req, const char* name, const std::string& what, std::string* out,
                  std::string* error, size_t index = 0);
// The first position of a paged listing ("start"), at least 1.
long start_param(const httplib::Request& req);

// Contacts and groups are named in requests by the exact bytes the gateway
// listed, written as hex: "<hex name>.<hex number>" and "<hex group name>".
std::string entry_id(const Entry& e);
bool parse_entry_id(const std::string& id, Entry* e);
bool parse_group_id(const std::string& id, std::string* name);
// All values of a parameter of entry ids / group ids; false with *error on a bad one.
bool entry_params(const httplib::Request& req, const char* name, std::vector<Entry>* out, std::string* error);
bool group_params(const httplib::Request& req, const char* name, std::vector<std::string>* out,
                  std::string* error);

// A gateway reply in words for a person ("" when it is a success reply).
// context: what was asked ("adding the contact").
std::string reply_problem(const Reply& r, const std::string& context);

void send_json(httplib::Response& res, const Json& j);
void send_ok(httplib::Response& res);
// {"ok":false,"error":message}; 400 for refused input, 502 for the gateway's refusal or silence.
void send_error(httplib::Response& res, int status, const std::string& message);
// The reply as an outcome: success ("SUCCESS", or want) or the error in words.
void send_outcome(httplib::Response& res, const Reply& r, const std::string& context,
                  const std::string& want = "SUCCESS");

// The entries as a JSON array under key (names and numbers in UTF-8, with their ids).
void entries_json(Json* j, const char* key, const std::vector<Entry>& entries);

}  // namespace web
