/*
 * Turns browser parameters into the bytes the gateway works with, and gateway replies into JSON.
 * Text arrives as UTF-8 and is stored as Latin-1, while contacts and groups travel as hex ids,
 * which entry_params and group_params decode back to the listed bytes. On the way out,
 * send_outcome lets reply_problem word a reply and finishes with send_ok or send_error.
 */
#include "tools/web/http_util.h"

#include <cstdlib>

#include "tools/web/charset.h"

namespace web {

bool request_allowed(const httplib::Request& req, int port, std::string* why) {
  std::string host = req.get_header_value("Host");
  std::string p = ":" + std::to_string(port);
  if (host != "127.0.0.1" + p && host != "localhost" + p) {
    *why = "this interface answers only to http://127.0.0.1" + p + "/";
    return false;
  }
  if (req.get_header_value("X-Requested-By") != "smsweb") {
    *why = "requests must come from the interface's own pages";
    return false;
  }
  return true;
}

bool latin1_param(const httplib::Request& req, const char* name, const std::string& what, std::string* out,
                  std::string* error, size_t index) {
  std::string utf8 = req.get_param_value(name, index);
  if (utf8_to_latin1(utf8, out)) return true;
  *error = what + " holds a character that the gateway's character set (ISO-8859-1) cannot store";
  return false;
}

long start_param(const httplib::Request& req) {
  // strtol yields 0 for missing or non-numeric text, so "", "abc" and "-5" all become 1, while
  // "12x" becomes 12.
  long start = std::strtol(req.get_param_value("start").c_str(), nullptr, 10);
  return start < 1 ? 1 : start;
}

// Name "AB" with number "12" gives "4142.3132". Hex digits never include a dot, so parse_entry_id
// can split at the first one whatever bytes the name holds.
std::string entry_id(const Entry& e) { return to_hex(e.name) + "." + to_hex(e.number); }

bool parse_entry_id(const std::string& id, Entry* e) {
  size_t dot = id.find('.');
  return dot != std::string::npos && from_hex(id.substr(0, dot), &e->name) &&
         from_hex(id.substr(dot + 1), &e->number) && !e->name.empty();
}

bool parse_group_id(const std::string& id, std::string* name) { return from_hex(id, name) && !name->empty(); }

bool entry_params(const httplib::Request& req, const char* name, std::vector<Entry>* out, std::string* error) {
  for (size_t i = 0; i < req.get_param_value_count(name); ++i) {
    Entry e;
    if (!parse_entry_id(req.get_param_value(name, i), &e)) {
      *error = "a contact in the request is not one the gateway listed";
      return false;
    }
    // Entries decoded before a bad id stay in out, so its content counts only when the function
    // returns true.
    out->push_back(e);
  }
  return true;
}

bool group_params(const httplib::Request& req, const char* name, std::vector<std::string>* out,
                  std::string* error) {
  for (size_t i = 0; i < req.get_param_value_count(name); ++i) {
    std::string g;
    if (!parse_group_id(req.get_param_value(name, i), &g)) {
      *error = "a group in the request is not one the gateway listed";
      return false;
    }
    out->push_back(g);
  }
  return true;
}

// The exact replies are tested before the "ERROR:" prefix, whose reason is passed on without
// leading spaces: "ERROR:  name in use" yields "name in use". A reply of no known form is quoted
// whole, so the user still sees it.
std::string reply_problem(const Reply& r, const std::string& context) {
  if (!r.answered) return "Failed " + context + ": " + r.problem;
  const std::string t = latin1_to_utf8(r.text);
  if (t == "SUCCESS") return "";
  if (t == "ERROR") return "The gateway refused " + context + " (it answered ERROR without a reason)";
  if (t == "Invalid String to Parse")
    return "The gateway could not read the command for " + context + " (Invalid String to Parse)";
  if (t.compare(0, 6, "ERROR:") == 0) {
    std::string reason = t.substr(6);
    while (!reason.empty() && reason[0] == ' ') reason.erase(0, 1);
    return "The gateway refused " + context + ": " + reason;
  }
  if (t.empty()) return "The gateway gave an empty answer to " + context;
  return "The gateway answered " + context + " with: " + t;
}

void send_json(httplib::Response& res, const Json& j) {
  res.set_content(j.str(), "application/json; charset=utf-8");
}

void send_ok(httplib::Response& res) { send_json(res, Json().begin_object().value("ok", true).end_object()); }

void send_error(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  send_json(res, Json().begin_object().value("ok", false).value("error", message).end_object());
}

void send_outcome(httplib::Response& res, const Reply& r, const std::string& context, const std::string& want) {
  if (r.answered && r.text == want) {
    send_ok(res);
    return;
  }
  std::string problem = reply_problem(r, context);
  // When want is something other than "SUCCESS" and the gateway answers "SUCCESS", reply_problem
  // returns "". The fallback then quotes the reply, so the error sent is not blank.
  send_error(res, 502, problem.empty() ? "The gateway answered " + context + " with: " + r.text : problem);
}

void entries_json(Json* j, const char* key, const std::vector<Entry>& entries) {
  j->begin_array(key);
  for (const Entry& e : entries) {
    j->begin_object()
        .value("name", latin1_to_utf8(e.name))
        .value("number", latin1_to_utf8(e.number))
        .value("description", latin1_to_utf8(e.description))
        .value("id", entry_id(e))
        .end_object();
  }
  j->end_array();
}

}  // namespace web
