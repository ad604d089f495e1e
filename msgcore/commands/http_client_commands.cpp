// Non-polling delivery: the http-client's time-out, and switching the
// http-client on and off. The setting is written first, whatever follows.
#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <string>

#include "common/logging.h"
#include "common/platform.h"
#include "common/process.h"
#include "msgcore/addressbook/addressbook.h"
#include "msgcore/commands/command_handlers.h"
#include "msgcore/commands/config_value.h"
#include "msgcore/commands/outside_messages.h"
#include "msgcore/core/sockets.h"
#include "msgcore/core/state.h"
#include "msgcore/supervision/sandbox_kill.h"
#include "msgcore/supervision/supervision.h"

static constexpr const char* kSource = "Parse_Cgi";

namespace {

constexpr const char* kHttpServerConf = "/var/config/http_server_conf";

// The log lines of the dispatcher name the function "parse".
#define PARSE_LOG(level, text) \
  log_printf(level, "debug: %s: %d: %s: " text, kSource, __LINE__, "parse")

// Uses the pid from the pid file when there is one, and otherwise stops the program by its name.
void stop_http_client() {
  inbox_send_value(0);
  PARSE_LOG(5, "Stop Http-Client");
  int pid = pidfile_get_pid(kHttpClientPidFile);
  if (pid < 1) {
    PARSE_LOG(5, "Error reading Http-Client pid.");
    stop_http_client_by_name();
    g_srv.monitor_http_client = 0;
    // The waitpid below does not block, so this pause gives the stopped process time to exit and
    // be collected.
    platform::sleep_for(2);
    ::waitpid(-1, nullptr, WNOHANG);
  } else {
    signal_checked(pid, SIGTERM, kHttpClientProgram);
  }
  // Since -1 is below 1, another stop before a new pid is recorded goes by name and cannot signal
  // an old pid that now belongs to another process.
  pidfile_set_pid(kHttpClientPidFile, -1);
}

void start_http_client() {
  inbox_send_value(1);
  platform::sleep_for(2);
  PARSE_LOG(5, "Starting Http-Client");
  start_process(kHttpClientProgram);
  g_srv.monitor_http_client = 1;
}

// Seconds: decimal digits only, since they go into a settings line and into
// a message of "^|^"-ended fields.
std::string set_sms_timer(CommandFields& f) {
  std::optional<std::string_view> seconds = f.word();
  if (!seconds) return result_text;
  if (!is_decimal(*seconds)) return "ERROR";
  const std::string s(*seconds);
  // For "30" the client gets "set-sms-timer  30^|^", before the setting is stored. The result of
  // the send is not looked at; the reply tells only whether the setting was written.
  sendmessagetohttpclient(("set-sms-timer  " + s + "^|^").c_str());
  return set_config_value(kHttpServerConf, "timeout", s.c_str()) == 0 ? "SUCCESS" : "ERROR";
}

// Starts or stops the client only when the setting changes: "enable" over "enable" rewrites the
// file and leaves the process alone.
std::string set_sms_status(CommandFields& f) {
  std::optional<std::string_view> value = f.word();
  if (!value) return result_text;
  if (*value != "enable" && *value != "disable") return "ERROR";
  char old_value[256] = {0};  // the reader copies up to 255 characters
  // This must come before the write below, which replaces the value that the comparisons need.
  read_config_value(kHttpServerConf, "status", old_value);
  const std::string new_value(*value);
  if (set_config_value(kHttpServerConf, "status", new_value.c_str()) != 0) return "ERROR";
  const bool was_enabled = std::strcmp(old_value, "enable") == 0;
  const bool was_disabled = std::strcmp(old_value, "disable") == 0;
  if (new_value == "disable" && was_enabled) stop_http_client();
  if (new_value == "enable" && was_disabled) start_http_client();
  return "SUCCESS";
}

}  // namespace

// The handlers go on reading from the same f, so their value is the word after the sub-command.
std::string set_sms_http(CommandFields& f) {
  std::optional<std::string_view> sub = f.word();
  if (!sub) return result_text;
  if (*sub == "set-sms-timer") return set_sms_timer(f);
  if (*sub == "set-sms-status") return set_sms_status(f);
  return "ERROR";
}
