// Modem status and statistics, the modem reset, and the stored jobs per
// priority with their cancelling.
#include "tools/web/charset.h"
#include "tools/web/files.h"
#include "tools/web/modem_process.h"
#include "tools/web/routes.h"

namespace web {
namespace {

void status(const httplib::Request& req, httplib::Response& res) {
  // The refresh runs only when the page asks for it, and must come before the statistics file is
  // read below, or the reply would carry the older values. "refreshed" is false both when nobody
  // asked and when the refresh did not succeed.
  bool refreshed = req.get_param_value("refresh") == "1" && refresh_statistics(2.0);
  ModemProcess m = read_pid_table();
  std::string stats;
  bool have_stats = read_file("/var/run/sms_stats_modem0", &stats);
  auto values = parse_key_values(stats);
  char ready = ready_byte();
  Json j;
  j.begin_object().value("ok", true).value("refreshed", refreshed);
  j.object("process").value("device", m.device).value("pid", m.pid).value("running", m.running);
  // Zero is kept apart from the other values: it gives "unknown", the character '1' gives "ready",
  // and anything else "not ready".
  j.value("dialout", m.dialout).value("ready", ready == 0 ? "unknown" : ready == '1' ? "ready" : "not ready");
  j.end_object();
  j.object("statistics").value("present", have_stats);
  // Nanoseconds to milliseconds, the unit a JavaScript Date takes.
  j.value("written", static_cast<long long>(file_mtime_ns("/var/run/sms_stats_modem0") / 1000000));
  for (const char* key : {"sigVal", "smsCount", "send_rate", "recv_rate", "sim_status"})
    j.value(key, latin1_to_utf8(values[key]));
  send_json(res, j.end_object().end_object());
}

void jobs(httplib::Response& res) {
  std::string content;
  bool present = read_file("/var/run/job_stats_file", &content);
  std::vector<long> n = parse_numbers(content);
  // Makes n[0] to n[5] valid whatever the file held: two numbers 12 and 3 become 12, 3, 0, 0, 0,
  // 0, and numbers after the sixth are dropped.
  n.resize(6, 0);
  Json j;
  j.begin_object().value("ok", true).value("present", present).value("total", n[0]);
  j.value("priority1", n[1]).value("priority2", n[2]).value("priority3", n[3]);
  j.value("to_http_client", n[4]).value("to_mdmlink", n[5]);
  send_json(res, j.end_object());
}

void cancel_jobs(const App& app, const httplib::Request& req, httplib::Response& res) {
  std::string p = req.get_param_value("priority");
  // Only these four exact strings pass, so p can be joined to the command as it is. A missing
  // parameter is refused too.
  if (p != "0" && p != "1" && p != "2" && p != "3")
    return send_error(res, 400, "Choose the priority whose jobs to cancel (1, 2, 3, or 0 for all)");
  send_outcome(res, app.link.command("sms-jobs-cancel " + p), "cancelling the jobs");
}

void reset_modem(const App& app, httplib::Response& res) {
  send_outcome(res, app.link.command("sms-modem-reset 1"), "resetting the modem");
}

}  // namespace

// The handlers that send commands hold app by reference, so it must outlive the server.
void add_status_routes(httplib::Server& s, const App& app) {
  s.Get("/api/status", [](const httplib::Request& q, httplib::Response& r) { status(q, r); });
  s.Post("/api/modem/reset", [&app](const httplib::Request&, httplib::Response& r) { reset_modem(app, r); });
  s.Get("/api/jobs", [](const httplib::Request&, httplib::Response& r) { jobs(r); });
  s.Post("/api/jobs/cancel", [&app](const httplib::Request& q, httplib::Response& r) { cancel_jobs(app, q, r); });
}

}  // namespace web
