// Send a message: the request file of "send-sms", and the settings the
// page's character counter follows.
#include <unistd.h>

#include "common/platform.h"
#include "tools/web/charset.h"
#include "tools/web/files.h"
#include "tools/web/routes.h"
#include "tools/web/send_request.h"
#include "tools/web/settings.h"

namespace web {
namespace {

void send_settings(httplib::Response& res) {
  const bool pdu = setting_enabled("pdu-status");
  Json j;
  j.begin_object().value("ok", true).value("sevenbit", seven_bit_setting() == SevenBit::gsm ? "gsm" : "pccp437");
  j.value("pdu", pdu).value("joined", pdu && setting_enabled("pdu-combinesend"));
  send_json(res, j.end_object());
}

// Writes the request into a fresh file under /tmp whose name carries the
// priority ("-0-0-<priority>": no job id, modem 0); "" on failure.
std::string write_request(const std::string& query, int priority) {
  platform::mkdir_p("/tmp");
  std::string name = "/tmp/smsweb-XXXXXX";
  int fd = platform::mkstemp(&name);
  if (fd < 0) return "";
  bool ok = ::write(fd, query.data(), query.size()) == static_cast<ssize_t>(query.size());
  ok = ::close(fd) == 0 && ok;
  std::string path = name + "-0-0-" + std::to_string(priority);
  if (!ok || platform::rename(name, path) != 0) {
    platform::unlink(name);
    return "";
  }
  return path;
}

bool request_from_form(const httplib::Request& req, SendRequest* r, std::string* error) {
  r->text_utf8 = req.get_param_value("text");
  r->everyone = req.get_param_value("everyone") == "1";
  r->numbers = split_numbers(req.get_param_value("numbers"), error);
  std::string p = req.get_param_value("priority");
  r->priority = p == "1" ? 1 : p == "3" ? 3 : 2;
  std::vector<Entry> contacts;
  if (!error->empty() || !entry_params(req, "contact", &contacts, error) || !group_params(req, "group", &r->groups, error))
    return false;
  // A chosen contact is sent to its own number; the name goes to the outbox.
  for (const Entry& e : contacts) r->contacts.emplace_back(e.number, e.name);
  return true;
}

void send_message(const App& app, const httplib::Request& req, httplib::Response& res) {
  SendRequest r;
  std::string error;
  if (!request_from_form(req, &r, &error)) return send_error(res, 400, error);
  int encoding = 0;
  std::string query = build_job_query(r, seven_bit_setting(), &error, &encoding);
  if (query.empty()) return send_error(res, 400, error);
  std::string path = write_request(query, r.priority);
  if (path.empty()) return send_error(res, 500, "The request file could not be written under /tmp");
  Reply reply = app.link.command("send-sms " + path);
  if (!reply.answered) {
    platform::unlink(path);
    return send_error(res, 502, reply_problem(reply, "sending the message"));
  }
  // An empty reply: handed to the modem process; "OK": stored until it is free.
  if (!reply.text.empty() && reply.text != "OK")
    return send_error(res, 502, reply_problem(reply, "sending the message"));
  Json j;
  j.begin_object().value("ok", true).value("stored", reply.text == "OK").value("encoding", encoding);
  send_json(res, j.value("request", path).end_object());
}

}  // namespace

void add_send_routes(httplib::Server& s, const App& app) {
  s.Get("/api/send/settings", [](const httplib::Request&, httplib::Response& r) { send_settings(r); });
  s.Post("/api/send", [&app](const httplib::Request& q, httplib::Response& r) { send_message(app, q, r); });
}

}  // namespace web
