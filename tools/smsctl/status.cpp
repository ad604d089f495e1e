// smsctl status: the gateway's state as the appliance shows it.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/platform.h"
#include "tools/smsctl/appliance_state.h"
#include "tools/smsctl/json.h"
#include "tools/smsctl/subcommand.h"

namespace {

constexpr const char* kHelp =
    "Usage: smsctl status [--json] [--no-refresh] [--timeout SECONDS]\n"
    "\n"
    "Shows the gateway's state:\n"
    "  modem         the modem status byte (shared-memory key 99) in words\n"
    "  signal        the last signal reading (0-31; 99: not measurable)\n"
    "  registration  the SIM and network state the modem reported\n"
    "  messages      sent in all, sent and received per minute\n"
    "                (/var/run/sms_stats_modem0; mdmlink is first asked to rewrite\n"
    "                it with SIGUSR1, unless --no-refresh)\n"
    "  jobs          stored per priority and handed out (/var/run/job_stats_file)\n"
    "  mdmlink, http client, msgcore: whether they run\n";

constexpr const char* kStatisticsFile = "/var/run/sms_stats_modem0";
constexpr const char* kJobStatsFile = "/var/run/job_stats_file";
constexpr const char* kHttpClientPidFile = "/var/run/httpclient_pid";

// One snapshot of the gateway: gather fills it once, then print_text or json reads it without
// asking anything again. The defaults mean "not known", so each group of values has its own test
// before use: have_byte for the status byte, a statistics_age of 0 or more for the message
// figures, six entries for jobs.
struct Status {
  bool have_byte = false;
  char byte = 0;
  bool refreshed = false;
  double statistics_age = -1;
  std::map<std::string, std::string> statistics;
  std::vector<long long> jobs;  // stored, priority 1, 2, 3, to the http client, to mdmlink
  smsctl::ModemProcess modem;
  pid_t http_pid = -1;
  bool http_running = false;
  bool non_polling = false;
  bool command_port_in_use = false;
};

// The order matters: the modem process is read first because the refresh needs it, and the
// statistics file is read after the refresh so that the figures and their age are those of the
// rewritten file. With refresh false, refreshed stays false and whatever the file holds is shown.
Status gather(bool refresh, double timeout) {
  Status s;
  s.have_byte = smsctl::read_status_byte(0, &s.byte);
  s.modem = smsctl::read_modem_process();
  // The refresh waits for 2 seconds at most, since status has something to show without it: the
  // default timeout of 10 becomes 2, while --timeout 0.5 stays 0.5.
  if (refresh) s.refreshed = smsctl::refresh_modem_statistics(s.modem, timeout < 2 ? timeout : 2);
  s.statistics = smsctl::read_key_values(kStatisticsFile);
  s.statistics_age = smsctl::age_of(kStatisticsFile);
  s.jobs = smsctl::read_numbers(kJobStatsFile);
  s.http_pid = smsctl::read_pid_file(kHttpClientPidFile);
  // A pid in the file is no proof by itself, as the file can outlive its process; the pid has to
  // belong to the http client's program.
  s.http_running = smsctl::runs_program(s.http_pid, "/bin/http-client");
  // A missing file or key gives an empty string here, which counts as non-polling mode off.
  s.non_polling = smsctl::read_key_values("/var/config/http_server_conf")["status"] == "enable";
  s.command_port_in_use = smsctl::udp_port_in_use(20205);
  return s;
}

std::string modem_words(const Status& s) {
  if (!s.have_byte) return "unknown: no status segment (msgcore has not started)";
  return smsctl::modem_state_words(s.byte) + " (status byte \"" + std::string(1, s.byte) + "\")";
}

// Takes the reading as the text found in the statistics; an empty one stands for a missing key.
// "17" becomes "17 of 31", while "99" is a code and not a strength, so it must be caught before
// the last line.
std::string signal_words(const std::string& reading) {
  if (reading.empty()) return "unknown (no statistics yet)";
  if (reading == "99") return "not measurable (99)";
  return reading + " of 31";
}

// Looks up with find because s is const and operator[] would add the missing key. The "?" is meant
// for the text output.
std::string stat(const Status& s, const char* key) {
  auto it = s.statistics.find(key);
  return it == s.statistics.end() ? "?" : it->second;
}

// A missing key arrives as "?", which atoll turns into 0, so a caller that must tell "missing"
// from 0 has to test count first, as json does for sigVal.
long long stat_number(const Status& s, const char* key) { return std::atoll(stat(s, key).c_str()); }

// The first case that fits wins: a dial-out is named even if the process is also marked running,
// and a missing table is reported before pid is looked at. After that, pid 0 means none was
// recorded, and any other pid belongs to a process that has ended.
std::string mdmlink_words(const smsctl::ModemProcess& m) {
  if (m.dialout) return "stopped: the port is lent out for a dial-out";
  if (m.running) return "running (pid " + std::to_string(m.pid) + ", " + m.device + ")";
  if (!m.table) return "not running (no pid table)";
  return m.pid == 0 ? "not running" : "not running (pid " + std::to_string(m.pid) + " is gone)";
}

void print_text(const Status& s) {
  std::printf("%-14s %s\n", "modem", modem_words(s).c_str());
  // The key is tested here because stat would give "?" for a missing one, and signal_words would
  // then print "? of 31" instead of "unknown".
  std::printf("%-14s %s\n", "signal", signal_words(s.statistics.count("sigVal") ? stat(s, "sigVal") : "").c_str());
  std::printf("%-14s %s\n", "registration", s.statistics.count("sim_status") ? stat(s, "sim_status").c_str() : "unknown");
  if (s.statistics_age >= 0)
    std::printf("%-14s %s sent in all; %s sent and %s received per minute (statistics of %.0f s ago%s)\n",
                "messages", stat(s, "smsCount").c_str(), stat(s, "send_rate").c_str(), stat(s, "recv_rate").c_str(),
                s.statistics_age, s.refreshed ? "" : ", not refreshed");
  else
    std::printf("%-14s no statistics file yet\n", "messages");
  // Indexes 0 to 5 are read below, so a shorter list counts as no statistics at all. The two last
  // numbers are printed in reverse of their order in the file: mdmlink is jobs[5], the http client
  // jobs[4].
  if (s.jobs.size() >= 6)
    std::printf("%-14s %lld stored (priority 1: %lld, 2: %lld, 3: %lld); handed out: %lld to mdmlink, %lld to the "
                "http client\n",
                "jobs", s.jobs[0], s.jobs[1], s.jobs[2], s.jobs[3], s.jobs[5], s.jobs[4]);
  else
    std::printf("%-14s no job statistics yet\n", "jobs");
  std::printf("%-14s %s\n", "mdmlink", mdmlink_words(s.modem).c_str());
  std::string http = s.http_running ? "running (pid " + std::to_string(s.http_pid) + ")" : "not running";
  std::printf("%-14s %s%s\n", "http client", http.c_str(),
              s.non_polling ? " (non-polling mode on)" : " (non-polling mode off)");
  const std::string port = std::to_string(platform::port(20205));
  // msgcore is judged by its command port alone, without a pid. The joined string is a temporary
  // that lives until printf returns, so its c_str() is valid here.
  std::printf("%-14s %s\n", "msgcore",
              (s.command_port_in_use ? "command port " + port + " in use" : "not running (command port " + port +
                                                                                  " free)").c_str());
}

// The top-level keys are the same in every state, with null where a value is not known. Inside
// "statistics" it is different: without a file, only "refreshed" is there.
std::string json(const Status& s) {
  smsctl::JsonObject modem;
  if (s.have_byte) modem.text("state", smsctl::modem_state_words(s.byte)).text("status_byte", std::string(1, s.byte));
  else modem.null("state").null("status_byte");
  smsctl::JsonObject stats;
  stats.boolean("refreshed", s.refreshed);
  // Seconds become whole milliseconds, cut off and not rounded: an age of 1.2345 s gives 1234.
  if (s.statistics_age >= 0)
    stats.number("age_ms", static_cast<long long>(s.statistics_age * 1000)).number("sms_count", stat_number(s, "smsCount"))
        .number("send_rate", stat_number(s, "send_rate")).number("recv_rate", stat_number(s, "recv_rate"));
  smsctl::JsonObject o;
  o.raw("modem", modem.str());
  // The reading is passed on as a number, so 99 appears as 99 and the reader of the JSON has to
  // know that it means "not measurable".
  if (s.statistics.count("sigVal")) o.number("signal", stat_number(s, "sigVal"));
  else o.null("signal");
  if (s.statistics.count("sim_status")) o.text("registration", stat(s, "sim_status"));
  else o.null("registration");
  o.raw("statistics", stats.str());
  if (s.jobs.size() >= 6)
    o.raw("jobs", smsctl::JsonObject().number("stored", s.jobs[0]).number("priority_1", s.jobs[1])
                      .number("priority_2", s.jobs[2]).number("priority_3", s.jobs[3])
                      .number("to_http_client", s.jobs[4]).number("to_mdmlink", s.jobs[5]).str());
  else o.null("jobs");
  o.raw("mdmlink", smsctl::JsonObject().boolean("running", s.modem.running).number("pid", s.modem.pid)
                       .text("device", s.modem.device).boolean("dialout", s.modem.dialout).str());
  o.raw("http_client", smsctl::JsonObject().boolean("running", s.http_running).number("pid", s.http_pid)
                           .boolean("non_polling", s.non_polling).str());
  o.raw("msgcore", smsctl::JsonObject().number("command_port", platform::port(20205))
                       .boolean("command_port_in_use", s.command_port_in_use).str());
  return o.str();
}

// The exit status tells only whether the command was used correctly: a stopped modem or a missing
// file is part of the answer and still gives 0.
int run_status(smsctl::Invocation& call) {
  if (!call.args.positional.empty()) return call.usage_error("unexpected argument '" + call.args.positional[0] + "'");
  Status s = gather(!call.args.has("--no-refresh"), call.context.timeout);
  if (call.context.json) std::printf("%s\n", json(s).c_str());
  else print_text(s);
  return 0;
}

const smsctl::Registration registration({"status", "the modem, its statistics, stored jobs, what runs", kHelp,
                                          {{"--no-refresh", nullptr}}, run_status});

}  // namespace
