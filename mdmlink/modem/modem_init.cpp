// Modem reset and initialisation, the user's init strings, message format and
// character set.
#include <sys/ioctl.h>
#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/platform.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/modem/modem.h"

static constexpr const char* kSource = "utilities";

namespace {

constexpr int kAnswerSize = 2048;
constexpr unsigned long kSerialResetRequest = 0x545F;  // the serial driver's modem reset
constexpr int kWind4Polls = 21;
constexpr double kWind4PollPause = 20;
constexpr int kInitFailures = 3;
constexpr int kInitBusyLimit = 30;
constexpr int kBusyCode = 515;
constexpr const char* kApiConf = "/var/config/api.conf";
constexpr const char* kReinitialisation = "issue_init_commands";

// The command's number is the reverse of the setting: 1 (PDU) gives "AT+CMGF=0", any other value
// gives text mode.
const char* message_format_command(int pdu) { return pdu == 1 ? "AT+CMGF=0" : "AT+CMGF=1"; }

// "+IPR: 0" in an answer: the modem detects the line speed by itself.
bool automatic_speed(const at::Answer& answer) { return answer.text().find("+IPR: 0") != std::string::npos; }

bool busy(const at::Answer& a) { return a.final == at::Final::cme_error && at::error_code(a.final_line) == kBusyCode; }

void syslog_debug(const std::string& text) { platform::syslog_line(LOG_DEBUG, text.c_str()); }

}  // namespace

void Modem::request_reinitialisation() {
  channel_.queue_follow_up(kReinitialisation, [this] { issue_init_commands(); }, true);
}

void Modem::reinitialise() {
  request_reinitialisation();
  channel_.run_follow_ups();
}

void Modem::resetmodem() { resetmodem2("AT+CFUN=0"); }

void Modem::resetmodem2(const char* command) {
  MLOG_D(5, "cmd:[%s], modem_index:%d", command != nullptr ? command : "", modem_index);
  // Cleared for the whole reset, so that a "+WIND: 4" it causes does not make update_sim_status
  // queue a second initialisation.
  modem_initialised = 0;
  const char* reset = (command != nullptr && *command != '\0') ? command : "AT+CFUN=0";
  // The port flag is tested after a successful walk too: a port reopened halfway has a modem that
  // got only the later commands, so the reset starts over. Rounds are not limited; callers block
  // until one succeeds.
  do {
    // A modem process that ended in the middle of "AT+CMGS" leaves the modem
    // at its message prompt, where every command would be taken as text:
    // cancel that first (a modem in command state ignores the byte).
    channel_.write_abort();
    channel_.issue_command_to_modem(reset);
    if (::ioctl(channel_.fd(), kSerialResetRequest, 0) == 0) {
      livelog("Modem Reset successful", "SEND");
    } else {
      livelog("Modem Reset unsuccessful", "SEND");
    }
    platform::sleep_for(3);
    // A port opened again meanwhile has a modem that needs the whole list.
    channel_.take_reopened();
  } while (init_modem() != 1 || channel_.take_reopened());
  set_status_byte('1');
  check_store_location();
  issue_modem_init_strings();
  modem_initialised = 1;
}

// Reads once what waits on the line; true when a "+WIND: 4" came.
bool Modem::poll_for_wind4() {
  for (int poll = 0; poll < kWind4Polls; ++poll) {
    // The indication arrives through the channel's "+WIND:" handler, which raises this count;
    // other "+WIND:" lines do not end the wait. With 21 polls and 20 seconds after each, it gives
    // up after about 420 seconds.
    const int before = wind4_seen_;
    if (channel_.read_now(kAnswerSize) > 0) {
      livelog(channel_.last_read().c_str(), "RECV");
      channel_.complete();
      if (wind4_seen_ != before) return true;
    }
    NAMED_LOG_P("init_modem", 5, "Waiting for +WIND: 4");
    platform::sleep_for(kWind4PollPause);
  }
  return false;
}

// Sends one command at a time, pauses three seconds, reads once and judges the answer. The index
// moves only on OK, so a failed or busy command is sent again. Three failures without an OK
// between them end the walk with -1, and resetmodem2 then resets the modem again.
int Modem::init_modem() {
  get_pdu_mode();
  const char* table[] = {"ATE0",      "AT+WIND=9", "AT+CMEE=1",
                         "AT+IPR?",   message_format_command(pdu_mode_status_config),
                         "AT+CSDH=1", "AT+WUSS=1", "AT+CSMS=1",
                         "AT+CNMI=2,2,0,0,0"};
  const int count = static_cast<int>(sizeof table / sizeof table[0]);
  // Set before the format command goes out, because the "+CDS:" handler uses it to decide whether
  // a report has a second line.
  modem_pdu_mode = pdu_mode_status_config;
  syslog_debug(std::string("debug: ") + kSource + ": " + __func__ + "(ttyfd:" + std::to_string(channel_.fd()) + ")");

  // Taken before the first command, so an indication that comes during the first two commands
  // counts and the wait is skipped.
  const int wind4_before = wind4_seen_;
  bool wind4_wait_done = false;  // the wait before "AT+CMEE=1" runs once per walk
  int failures = 0;
  int busy_answers = 0;
  for (int i = 0; i < count;) {
    const char* command = table[i];
    if (i == 2 && wind4_seen_ == wind4_before && !wind4_wait_done) {
      poll_for_wind4();
      wind4_wait_done = true;
    }
    const bool written = channel_.write_line(command).ok();
    MLOG_P(5, "Sent at command: [%s], i: %d", command, i);
    livelog(command, "SEND");
    bool failed = !written;
    if (written) {
      platform::sleep_for(3);
      failed = channel_.read_now(kAnswerSize) <= 0;
    }
    if (!failed) {
      livelog(channel_.last_read().c_str(), "RECV");
      const at::Answer answer = channel_.answer();
      const std::string read = channel_.last_read();
      channel_.complete();
      if (answer.final == at::Final::ok) {
        // The port itself is opened at 115200, so a modem that answers "+IPR: 0" is fixed to that
        // speed; an answer such as "+IPR: 115200" goes straight on.
        if (std::strcmp(command, "AT+IPR?") == 0 && automatic_speed(answer)) {
          if (fix_baud_rate() != 1) return -1;
          platform::sleep_for(5);
        }
        syslog_debug(std::string("debug: ") + kSource + ": " + __func__ + ": modem response:[" + read + "]");
        failures = 0;
        busy_answers = 0;
        ++i;
        continue;
      }
      MLOG_P(5, "Buff: [%s]", read.c_str());
      // Busy answers are counted apart from failures, so they get more patience: each round pauses
      // 3 + 10 + 3 seconds, and the thirtieth busy answer gives up after about 29 * 16 + 3 = 467
      // seconds.
      if (busy(answer)) {
        MLOG_P(4, "Modem Busy. Retry: %d", busy_answers);
        if (++busy_answers >= kInitBusyLimit) return -1;
        platform::sleep_for(10);
        platform::sleep_for(3);
        continue;
      }
    } else {
      channel_.complete();
    }
    if (++failures >= kInitFailures) return -1;
    platform::sleep_for(3);
  }
  return 1;
}

// Meant for a modem that is already running: unlike init_modem it neither waits for "+WIND: 4" nor
// stops at a failure. The rest of the table is still sent, and a refusal only turns the result
// into -1.
int Modem::issue_init_commands() {
  MLOG_D(5, "Issue init commands to modem.");
  get_pdu_mode();
  const char* table[] = {"ATE0",      "AT+CMEE=1", "AT+IPR?",
                         message_format_command(pdu_mode_status_config),
                         "AT+CSDH=1", "AT+WUSS=1", "AT+CSMS=1",
                         "AT+WIND=9", "AT+CNMI=2,2,0,0,0"};
  modem_pdu_mode = pdu_mode_status_config;
  int result = 0;
  for (const char* command : table) {
    MLOG_D(5, "Preparing to send command to modem: [%s]", command);
    if (std::strcmp(command, "AT+IPR?") == 0) {
      std::string answer;
      if (channel_.issue_command_and_return_OK_response(command, &answer, kAnswerSize - 1) != 0) {
        result = -1;
      } else if (answer.find("+IPR: 0") != std::string::npos && fix_baud_rate() != 1) {
        result = -1;
      }
    } else if (channel_.issue_command_and_wait_for_OK(command) != 0) {
      result = -1;
    }
  }
  check_store_location();
  issue_modem_init_strings();
  return result;
}

// Returns 1 only when both commands are accepted, each within three attempts. "AT&W" comes second
// because it stores the settings in force, including the speed just fixed.
int Modem::fix_baud_rate() {
  for (const char* command : {"AT+IPR=115200", "AT&W"}) {
    bool accepted = false;
    for (int attempt = 0; attempt < 3 && !accepted; ++attempt) {
      if (attempt > 0) platform::sleep_for(3);
      accepted = channel_.issue_command_and_wait_for_OK(command) == 0;
    }
    if (!accepted) return -1;
  }
  return 1;
}

// Only the exact text "enable" turns a setting on; "pdu-combinesend" is looked up only when PDU
// mode is on.
void Modem::get_pdu_mode() {
  char value[256];
  std::memset(value, 0, sizeof value);
  if (read_config_value(kApiConf, "pdu-status", value) != 1) {
    MLOG_D(3, "Error reading PDU status setting. Default to disabled.");
    pdu_mode_status_config = 0;
    return;
  }
  if (std::strcmp(value, "enable") != 0) {
    MLOG_D(3, "PDU Mode is disabled.");
    pdu_mode_status_config = 0;
    return;
  }
  MLOG_D(3, "PDU Mode is enabled.");
  pdu_mode_status_config = 1;
  std::memset(value, 0, sizeof value);
  if (read_config_value(kApiConf, "pdu-combinesend", value) != 1) {
    MLOG_D(3, "Error reading PDU status setting. Default to disabled.");
    pdu_combine_send = 0;
  } else if (std::strcmp(value, "enable") == 0) {
    MLOG_D(3, "Concatenate Multipart PDU Send messages is enabled.");
    pdu_combine_send = 1;
  } else {
    MLOG_D(3, "Concatenate Multipart PDU Send messages is disabled.");
    pdu_combine_send = 0;
  }
}

// The numbers match the rows of kCharset in set_modem_encoding, so the two must be changed
// together.
int Modem::initstring_encoding(const char* value) {
  if (std::strcmp(value, "AT+CSCS=\"GSM\"\n") == 0) return 1;
  if (std::strcmp(value, "AT+CSCS=\"PCCP437\"\n") == 0) return 0;
  if (std::strcmp(value, "AT+CSCS=\"HEX\"\n") == 0) return 2;
  return -1;
}

void Modem::issue_modem_init_strings() {
  MLOG_D(5, "Issue user modem init strings.");
  char path[64];
  std::snprintf(path, sizeof path, "/var/config/mdm%d_initstrings", modem_index);
  FILE* file = platform::fopen(path, "r");
  if (file == nullptr) return;
  char line[128];
  while (std::fgets(line, 127, file) != nullptr) {
    if (std::strstr(line, "initstring") == nullptr) continue;
    // The first '=' ends the key: in initstring1=AT+CSCS="GSM" the value begins at AT and keeps
    // its own '='.
    char* value = std::strchr(line, '=');
    if (value == nullptr) continue;
    ++value;
    if (std::strlen(value) < 2) continue;
    // Must run before the line end is cut off, since the compared texts include the newline. With
    // several character set strings the last one decides.
    const int encoding = initstring_encoding(value);
    if (encoding >= 0) configured_encoding = encoding;
    value[std::strcspn(value, "\r")] = '\0';
    value[std::strcspn(value, "\n")] = '\0';
    channel_.at_command_write(value);
    platform::sleep_for(2);
    if (channel_.read_now(kAnswerSize) > 0) livelog(channel_.last_read().c_str(), "RECV");
    channel_.complete();
  }
  std::fclose(file);
  // Marks the configured set as applied, so the main loop does not send it again through
  // set_modem_encoding.
  modem_encoding = configured_encoding;
}

// The modem's answer does not affect the recorded format. When that differs from the configured
// one, the main loop notices the mismatch and calls reinitialise, which restores the configured
// format.
int Modem::set_message_format(int format) {
  modem_pdu_mode = pdu_mode_status_config;
  channel_.issue_command_and_wait_for_OK(message_format_command(format));
  modem_pdu_mode = format;
  return -1;
}

int Modem::set_modem_encoding(int encoding) {
  // Negative values have no row in the table either.
  if (encoding > 4 || encoding < 0) return -1;
  static const char* const kCharset[] = {"AT+CSCS=\"PCCP437\"", "AT+CSCS=\"GSM\"", "AT+CSCS=\"HEX\""};
  static const char* const kParameters[] = {"AT+CSMP=1,167,0,0", "AT+CSMP=1,167,0,4", "AT+CSMP=1,167,0,8"};
  // Encodings 3 and 4 share row 2 (HEX, last parameter 8), but modem_encoding keeps the number
  // asked for, so the main loop's comparison with configured_encoding still holds.
  const int row = encoding >= 2 ? 2 : encoding;
  channel_.issue_command_to_modem(kParameters[row]);
  channel_.issue_command_to_modem(kCharset[row]);
  modem_encoding = encoding;
  return 0;
}
