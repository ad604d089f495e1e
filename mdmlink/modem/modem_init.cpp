// Modem reset and initialisation, the user's init strings, message format and
// character set, and the reaction to the modem's SIM and readiness indications.
#include "mdmlink/modem/modem_init.h"

#include <sys/ioctl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/platform.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/receive/receive_stored_sms.h"
#include "mdmlink/channel/serial_channel.h"
#include "mdmlink/server/server_channel.h"

static constexpr const char* kSource = "utilities";

namespace {

constexpr int kAnswerSize = 2048;
constexpr unsigned long kSerialResetRequest = 0x545F;  // the serial driver's modem reset
constexpr int kWind4Polls = 21;
constexpr double kWind4PollPause = 20;
constexpr int kInitFailures = 3;
constexpr int kInitBusyLimit = 30;
constexpr const char* kApiConf = "/var/config/api.conf";

bool contains(const char* text, const char* needle) {
  return text != nullptr && std::strstr(text, needle) != nullptr;
}

const char* message_format_command(int pdu) { return pdu == 1 ? "AT+CMGF=0" : "AT+CMGF=1"; }

std::string initstrings_path() {
  char path[64];
  std::snprintf(path, sizeof path, "/var/config/mdm%d_initstrings", g_mdm.modem_index);
  return path;
}

void take_in(const char* text) {
  livelog(text, "RECV");
  check_response_for_events(text);
}

// Reads once what waits on the line; true when it holds "+WIND: 4".
bool poll_for_wind4(int fd) {
  for (int poll = 0; poll < kWind4Polls; ++poll) {
    char answer[kAnswerSize];
    if (read_modem_buffer(fd, answer, sizeof answer) > 0) {
      take_in(answer);
      if (contains(answer, "+WIND: 4")) return true;
    }
    MLOG_P(5, "Waiting for +WIND: 4");
    platform::sleep_for(kWind4PollPause);
  }
  return false;
}

// Set while issue_init_commands runs: a "+WIND: 4" inside its own exchange
// does not start a second, nested walk (a modem that announces readiness on
// every "AT+WIND=9" would otherwise recurse without end).
int g_init_commands_depth = 0;

}  // namespace

void resetmodem(int fd) { resetmodem2(fd, "AT+CFUN=0"); }

void resetmodem2(int fd, const char* command) {
  MLOG_D(5, "cmd:[%s], modem_index:%d", command != nullptr ? command : "", g_mdm.modem_index);
  g_mdm.modem_initialised = 0;
  const char* reset = (command != nullptr && *command != '\0') ? command : "AT+CFUN=0";
  do {
    issue_command_to_modem(reset);
    if (::ioctl(fd, kSerialResetRequest, 0) == 0) {
      livelog("Modem Reset successful", "SEND");
    } else {
      livelog("Modem Reset unsuccessful", "SEND");
    }
    platform::sleep_for(3);
  } while (init_modem(g_mdm.ttyfd) != 1);
  set_status_byte('1');
  check_store_location();
  issue_modem_init_strings();
  g_mdm.modem_initialised = 1;
}

int init_modem(int fd) {
  get_pdu_mode();
  const char* table[] = {"ATE0",      "AT+WIND=9", "AT+CMEE=1",
                         "AT+IPR?",   message_format_command(g_mdm.pdu_mode_status_config),
                         "AT+CSDH=1", "AT+WUSS=1", "AT+CSMS=1",
                         "AT+CNMI=2,2,0,0,0"};
  const int count = static_cast<int>(sizeof table / sizeof table[0]);
  g_mdm.modem_pdu_mode = g_mdm.pdu_mode_status_config;
  char line[96];
  std::snprintf(line, sizeof line, "debug: %s: %s(ttyfd:%d)", kSource, __func__, fd);
  platform::syslog_line(LOG_DEBUG, line);

  bool wind4_seen = false;
  bool wind4_wait_done = false;  // the wait before "AT+CMEE=1" runs once per walk
  int failures = 0;
  int busy = 0;
  for (int i = 0; i < count;) {
    const char* command = table[i];
    if (i == 2 && !wind4_seen && !wind4_wait_done) {
      wind4_seen = poll_for_wind4(fd);
      wind4_wait_done = true;
    }
    bool written = write_all(fd, command, std::strlen(command)) == 0 && write_all(fd, "\r", 1) == 0;
    MLOG_P(5, "Sent at command: [%s], i: %d", command, i);
    livelog(command, "SEND");
    char answer[kAnswerSize];
    bool failed = !written;
    if (written) {
      platform::sleep_for(3);
      failed = read_modem_buffer(fd, answer, sizeof answer) <= 0;
    }
    if (!failed) {
      take_in(answer);
      if (contains(answer, "+WIND: 4")) wind4_seen = true;
      if (contains(answer, "OK")) {
        if (std::strcmp(command, "AT+IPR?") == 0 && contains(answer, "+IPR: 0")) {
          if (fix_baud_rate(fd) != 1) return -1;
          platform::sleep_for(5);
        }
        std::string done = std::string("debug: ") + kSource + ": " + __func__ +
                           ": modem response:[" + answer + "]";
        platform::syslog_line(LOG_DEBUG, done.c_str());
        failures = 0;
        busy = 0;
        ++i;
        continue;
      }
      MLOG_P(5, "Buff: [%s]", answer);
      if (contains(answer, "+CME ERROR: 515")) {
        MLOG_P(4, "Modem Busy. Retry: %d", busy);
        if (++busy >= kInitBusyLimit) return -1;
        platform::sleep_for(10);
        platform::sleep_for(3);
        continue;
      }
    }
    if (++failures >= kInitFailures) return -1;
    platform::sleep_for(3);
  }
  return 1;
}

int issue_init_commands(int fd) {
  MLOG_D(5, "Issue init commands to modem.");
  ++g_init_commands_depth;
  get_pdu_mode();
  const char* table[] = {"ATE0",      "AT+CMEE=1", "AT+IPR?",
                         message_format_command(g_mdm.pdu_mode_status_config),
                         "AT+CSDH=1", "AT+WUSS=1", "AT+CSMS=1",
                         "AT+WIND=9", "AT+CNMI=2,2,0,0,0"};
  g_mdm.modem_pdu_mode = g_mdm.pdu_mode_status_config;
  int result = 0;
  for (const char* command : table) {
    MLOG_D(5, "Preparing to send command to modem: [%s]", command);
    if (std::strcmp(command, "AT+IPR?") == 0) {
      char answer[kAnswerSize];
      if (issue_command_and_return_OK_response(fd, command, answer, kAnswerSize - 1) != 0) {
        result = -1;
      } else if (contains(answer, "+IPR: 0") && fix_baud_rate(fd) != 1) {
        result = -1;
      }
    } else if (issue_command_and_wait_for_OK(fd, command) != 0) {
      result = -1;
    }
  }
  check_store_location();
  issue_modem_init_strings();
  --g_init_commands_depth;
  return result;
}

int fix_baud_rate(int fd) {
  for (const char* command : {"AT+IPR=115200", "AT&W"}) {
    bool accepted = false;
    for (int attempt = 0; attempt < 3 && !accepted; ++attempt) {
      if (attempt > 0) platform::sleep_for(3);
      accepted = issue_command_and_wait_for_OK(fd, command) == 0;
    }
    if (!accepted) return -1;
  }
  return 1;
}

void get_pdu_mode() {
  char value[256];
  std::memset(value, 0, sizeof value);
  if (read_config_value(kApiConf, "pdu-status", value) != 1) {
    MLOG_D(3, "Error reading PDU status setting. Default to disabled.");
    g_mdm.pdu_mode_status_config = 0;
    return;
  }
  if (std::strcmp(value, "enable") != 0) {
    MLOG_D(3, "PDU Mode is disabled.");
    g_mdm.pdu_mode_status_config = 0;
    return;
  }
  MLOG_D(3, "PDU Mode is enabled.");
  g_mdm.pdu_mode_status_config = 1;
  std::memset(value, 0, sizeof value);
  if (read_config_value(kApiConf, "pdu-combinesend", value) != 1) {
    MLOG_D(3, "Error reading PDU status setting. Default to disabled.");
    g_mdm.pdu_combine_send = 0;
  } else if (std::strcmp(value, "enable") == 0) {
    MLOG_D(3, "Concatenate Multipart PDU Send messages is enabled.");
    g_mdm.pdu_combine_send = 1;
  } else {
    MLOG_D(3, "Concatenate Multipart PDU Send messages is disabled.");
    g_mdm.pdu_combine_send = 0;
  }
}

int initstring_encoding(const char* value) {
  if (std::strcmp(value, "AT+CSCS=\"GSM\"\n") == 0) return 1;
  if (std::strcmp(value, "AT+CSCS=\"PCCP437\"\n") == 0) return 0;
  if (std::strcmp(value, "AT+CSCS=\"HEX\"\n") == 0) return 2;
  return -1;
}

void issue_modem_init_strings() {
  MLOG_D(5, "Issue user modem init strings.");
  FILE* file = platform::fopen(initstrings_path(), "r");
  if (file == nullptr) return;
  char line[128];
  while (std::fgets(line, 127, file) != nullptr) {
    if (std::strstr(line, "initstring") == nullptr) continue;
    char* value = std::strchr(line, '=');
    if (value == nullptr) continue;
    ++value;
    if (std::strlen(value) < 2) continue;
    int encoding = initstring_encoding(value);
    if (encoding >= 0) g_mdm.configured_encoding = encoding;
    value[std::strcspn(value, "\r")] = '\0';
    value[std::strcspn(value, "\n")] = '\0';
    at_command_write(g_mdm.ttyfd, value);
    platform::sleep_for(2);
    char answer[kAnswerSize];
    if (read_modem_buffer(g_mdm.ttyfd, answer, sizeof answer) > 0) {
      take_in(answer);
    }
  }
  std::fclose(file);
  g_mdm.modem_encoding = g_mdm.configured_encoding;
}

int set_message_format(int fd, int format) {
  g_mdm.modem_pdu_mode = g_mdm.pdu_mode_status_config;
  issue_command_and_wait_for_OK(fd, message_format_command(format));
  g_mdm.modem_pdu_mode = format;
  return -1;
}

int set_modem_encoding(int encoding) {
  // Negative values have no row in the table either.
  if (encoding > 4 || encoding < 0) return -1;
  static const char* const kCharset[] = {"AT+CSCS=\"PCCP437\"", "AT+CSCS=\"GSM\"",
                                         "AT+CSCS=\"HEX\""};
  static const char* const kParameters[] = {"AT+CSMP=1,167,0,0", "AT+CSMP=1,167,0,4",
                                            "AT+CSMP=1,167,0,8"};
  const int row = encoding >= 2 ? 2 : encoding;
  issue_command_to_modem(kParameters[row]);
  issue_command_to_modem(kCharset[row]);
  g_mdm.modem_encoding = encoding;
  return 0;
}

namespace {

void disable_modem(const char* indication, const char* status) {
  MLOG_P(2, "Received a %s. Disabling the modem.\n", indication);
  set_status_byte('0');
  std::snprintf(g_mdm.sim_status, sizeof g_mdm.sim_status, "%s", status);
  g_mdm.disabled_since = platform::now_s();
  g_mdm.modem_enabled = 0;
}

}  // namespace

void update_sim_status(const char* text) {
  if (text == nullptr) return;
  if (contains(text, "+WIND: 0")) disable_modem("+WIND: 0", "Disabled - No SIM");
  if (contains(text, "+WIND: 1")) disable_modem("+WIND: 1", "Disabled - SIM Inactive");
  if (!contains(text, "+WIND: 4")) return;
  MLOG_P(2, "Received a %s. Enabling the modem.\n", "+WIND: 4");
  set_status_byte('1');
  std::snprintf(g_mdm.sim_status, sizeof g_mdm.sim_status, "%s", "Enabled");
  g_mdm.modem_enabled = 1;
  if (g_mdm.modem_initialised && g_init_commands_depth == 0) {
    issue_init_commands(g_mdm.ttyfd);
  }
  if (!g_mdm.pjb_sent) {
    request_pending_jobs();
    g_mdm.pjb_sent = 1;
  }
}

void check_allow_send_timeout(int fd) {
  const long elapsed = static_cast<long>(platform::now_s() - g_mdm.disabled_since);
  if (elapsed < 0 || elapsed > 1200) {
    g_mdm.disabled_since = platform::now_s();
    return;
  }
  if (elapsed <= 600) return;
  MLOG_P(2, "allow send timed out. Calling resetmodem(ttyfd:%d) because select returned 0\n", fd);
  resetmodem(fd);
  g_mdm.disabled_since = platform::now_s();
}
