// The datagrams of the server on the command port: the "cmd" commands (signal
// command, modem reset, dialing limit, message format, the confirmation of a
// report) and the jobs handed to the send queue; and the time-setting message
// queued at start-up.
#include <sys/socket.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/cli_common_api.h"
#include "common/logging.h"
#include "common/wire.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/mdmlink.h"

static constexpr const char* kSource = "mdmlink";

namespace {

constexpr const char* kProcess = "msgcore_process_cmds";  // the lines of its steps carry its name
constexpr size_t kSignalCommandMax = sizeof(ModemStatus::signal_command) - 1;  // 49
constexpr const char* kTimeSettingText = "TIMESETTINGS_LOOP_BACK_MSG";
constexpr const char* kApiConf = "/var/config/api.conf";

bool contains(const char* text, const char* needle) { return std::strstr(text, needle) != nullptr; }

// The text after the second blank ("cmd <name> <rest>"); nullptr when there
// is no such part or it is empty.
const char* third_part(const char* text) {
  const std::string_view argument = wire::command_argument(text);
  return argument.empty() ? nullptr : argument.data();
}

// Decimal as hand-written settings are read: leading blanks skipped, stops at
// the first non-digit, no digits gives 0.
int leading_number(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  long value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    if (value < 100000000) value = value * 10 + (*text - '0');
  }
  return static_cast<int>(value);
}

}  // namespace

void MdmProcess::set_signal_command(const char* text) {
  NAMED_LOG_D(kProcess, 3, "Signal strength requested");
  if (!contains(text, "AT") && !contains(text, "at")) return;
  const char* command = third_part(text);
  if (command == nullptr) return;
  if (std::strlen(command) > kSignalCommandMax) {
    NAMED_LOG_D(kProcess, 2, "Signal strength command refused: longer than %d characters: [%s]",
                static_cast<int>(kSignalCommandMax), command);
    return;
  }
  // One command on the modem's line: a line end (or another control character)
  // would end it and start a second one. Visible characters only, as the
  // server's door takes them.
  for (const char* c = command; *c != '\0'; ++c) {
    if (*c <= ' ' || *c > '~') {
      NAMED_LOG_D(kProcess, 2, "Signal strength command refused: not one AT command: [%s]", command);
      return;
    }
  }
  std::memset(status.signal_command, 0, sizeof status.signal_command);
  std::memcpy(status.signal_command, command, std::strlen(command));
}

// "cmd set_pdu_mode N": N is the wanted format (1 PDU, 0 text). It becomes the
// configured format and is written to api.conf, which every re-initialisation
// reads, so the main loop applies it at its next turn and it survives the
// next re-read. Without N, api.conf is read again (its sender changed it).
// api.conf has other writers (the server's "last-done"): the common writer
// locks every change against the others, so that none undoes another.
void MdmProcess::set_pdu_mode_command(const char* text) {
  NAMED_LOG_D(kProcess, 3, "PDU/Text mode changed.");
  const char* number = third_part(text);
  if (number == nullptr) {
    modem.get_pdu_mode();
    return;
  }
  while (*number == ' ') ++number;
  if ((number[0] != '0' && number[0] != '1') || std::isdigit(static_cast<unsigned char>(number[1]))) {
    NAMED_LOG_D(kProcess, 2, "PDU/Text mode refused: not 0 or 1: [%s]", number);
    return;
  }
  const int wanted = number[0] - '0';
  char current[256];
  std::memset(current, 0, sizeof current);
  read_config_value(kApiConf, "pdu-status", current);
  const bool enabled = std::strcmp(current, "enable") == 0;
  if (enabled != (wanted == 1) && cli_write_key_value(kApiConf, "pdu-status", wanted ? "enable" : "disable") != 1) {
    NAMED_LOG_D(kProcess, 2, "Could not write pdu-status to /var/config/api.conf.");
  }
  modem.pdu_mode_status_config = wanted;
}

void MdmProcess::set_dialing_limit(const char* text) {
  NAMED_LOG_D(kProcess, 3, "Setting international number dialing.");
  const char* number = third_part(text);
  if (number == nullptr) return;
  dialing.intl_max_digits = leading_number(number);
}

// The "cmd" forms; false when the text is none of them and goes to the queue.
bool MdmProcess::process_command(const char* text) {
  NAMED_LOG_D(kProcess, 2, "Process CMD");
  switch (wire::command_kind(text)) {
    case wire::Command::signal_strength:
      set_signal_command(text);
      return true;
    case wire::Command::reset_modem:
      NAMED_LOG_D(kProcess, 2, "Modem reset requested from SMS Server.");
      modem.resetmodem();
      return true;
    case wire::Command::international_dialing:
      set_dialing_limit(text);
      return true;
    case wire::Command::pdu_mode:
      set_pdu_mode_command(text);
      return true;
    case wire::Command::report_taken:  // taken before the commands
    case wire::Command::none:
      break;
  }
  return false;
}

void MdmProcess::process_server_text(const char* text) {
  NAMED_LOG_D(kProcess, 2, "Processing command from SMS Server: [%s]", text);
  if (contains(text, "cmd") && process_command(text)) return;
  // A job announced again by the server is taken once only.
  const std::string path = wire::split_job(text).path;
  if (taken_jobs.already_taken(path)) {
    NAMED_LOG_D(kProcess, 2, "Job already taken, announcement ignored: [%s]", text);
    return;
  }
  NAMED_LOG_D(kProcess, 2, "Finished processing message from msgcore");
  queue.sendqueue_jobs_process_cmd(text);
  taken_jobs.remember(path);
}

void MdmProcess::msgcore_process_cmds() {
  char text[wire::kCommandMax + 1];
  std::memset(text, 0, sizeof text);
  // An empty datagram is consumed here too (recv gives 0), so it never leaves
  // the socket readable.
  const ssize_t n = ::recv(commfd, text, wire::kCommandMax, 0);
  if (n <= 0) return;
  server.resend_unsent_reports(true);  // the server is there again
  // Sent after every report the server takes: not a command to log as one.
  if (wire::command_kind(text) == wire::Command::report_taken) {
    server.confirm_report(wire::command_argument(text));
    return;
  }
  process_server_text(text);
}

void MdmProcess::send_time_setting_sms() {
  char path[64];
  std::snprintf(path, sizeof path, "/var/config/mdm%d_initstrings", modem_index);
  char number[128];
  std::memset(number, 0, sizeof number);
  if (read_config_field(path, "sim_number", number, sizeof number) != 0) return;
  if (!has_digit(number)) return;
  queue.sendqueue_jobs_process_cmd(wire::string_job(0, number, 0, kTimeSettingText).c_str());
}
