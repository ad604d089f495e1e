// The modem process's end of its two datagram channels to the server: reports
// out on the local socket, commands and jobs in on the UDP command port.
#include "mdmlink/server/server_channel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/cli_common_api.h"
#include "common/platform.h"
#include "common/wire.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/modem/modem_init.h"
#include "mdmlink/send/send_queue.h"

static constexpr const char* kSource = "mdmlink";

namespace {

constexpr int kCommandPort = 40403;
constexpr size_t kSignalCommandMax = sizeof(MdmState::signal_command) - 1;  // 49
constexpr const char* kTimeSettingText = "TIMESETTINGS_LOOP_BACK_MSG";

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

void set_signal_command(const char* text) {
  MLOG_D(3, "Signal strength requested");
  if (!contains(text, "AT") && !contains(text, "at")) return;
  const char* command = third_part(text);
  if (command == nullptr) return;
  if (std::strlen(command) > kSignalCommandMax) {
    MLOG_D(2, "Signal strength command refused: longer than %d characters: [%s]",
           static_cast<int>(kSignalCommandMax), command);
    return;
  }
  std::memset(g_mdm.signal_command, 0, sizeof g_mdm.signal_command);
  std::memcpy(g_mdm.signal_command, command, std::strlen(command));
}

// "cmd set_pdu_mode N": N is the wanted format (1 PDU, 0 text). It becomes the
// configured format and is written to api.conf, which every re-initialisation
// reads, so the main loop applies it at its next turn and it survives the
// next re-read. Without N, api.conf is read again (its sender changed it).
void set_pdu_mode_command(const char* text) {
  MLOG_D(3, "PDU/Text mode changed.");
  const char* number = third_part(text);
  if (number == nullptr) {
    get_pdu_mode();
    return;
  }
  while (*number == ' ') ++number;
  if ((number[0] != '0' && number[0] != '1') ||
      std::isdigit(static_cast<unsigned char>(number[1]))) {
    MLOG_D(2, "PDU/Text mode refused: not 0 or 1: [%s]", number);
    return;
  }
  const int wanted = number[0] - '0';
  char current[256];
  std::memset(current, 0, sizeof current);
  read_config_value("/var/config/api.conf", "pdu-status", current);
  const bool enabled = std::strcmp(current, "enable") == 0;
  if (enabled != (wanted == 1) &&
      cli_write_key_value("/var/config/api.conf", "pdu-status", wanted ? "enable" : "disable") != 1) {
    MLOG_D(2, "Could not write pdu-status to /var/config/api.conf.");
  }
  g_mdm.pdu_mode_status_config = wanted;
}

void set_dialing_limit(const char* text) {
  MLOG_D(3, "Setting international number dialing.");
  const char* number = third_part(text);
  if (number == nullptr) return;
  g_mdm.intl_max_digits = leading_number(number);
}

// The "cmd" forms; false when the text is none of them and goes to the queue.
bool process_command(const char* text) {
  MLOG_D(2, "Process CMD");
  switch (wire::command_kind(text)) {
    case wire::Command::signal_strength:
      set_signal_command(text);
      return true;
    case wire::Command::reset_modem:
      MLOG_D(2, "Modem reset requested from SMS Server.");
      resetmodem(g_mdm.ttyfd);
      return true;
    case wire::Command::international_dialing:
      set_dialing_limit(text);
      return true;
    case wire::Command::pdu_mode:
      set_pdu_mode_command(text);
      return true;
    case wire::Command::none:
      break;
  }
  return false;
}

}  // namespace

int start_unix_domain(const char* path) {
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    MLOG_P(2, "Cannot open AF_UNIX Socket\n");
    return -1;
  }
  const std::string real = platform::real_path(path);
  std::memset(&g_mdm.cliAddr_domain, 0, sizeof g_mdm.cliAddr_domain);
  g_mdm.cliAddr_domain.sun_family = AF_UNIX;
  if (real.size() >= sizeof g_mdm.cliAddr_domain.sun_path) {
    // A cut path would name another socket.
    MLOG_P(2, "Socket path too long: [%s]\n", real.c_str());
    ::close(fd);
    return -1;
  }
  std::memcpy(g_mdm.cliAddr_domain.sun_path, real.c_str(), real.size());
  MLOG_P(4, "cliAddr_domain.sun_path:[%s]\n", path);
  return fd;
}

int msgcore_open_commfd() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(platform::port(kCommandPort)));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    MLOG_P(3, "bind fails\n");
    return -1;
  }
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return fd;
}

int msgcore_send_message(const char* text) {
  MLOG_D(3, "Send Message to SMS Server: [%s]", text);
  ssize_t sent = ::sendto(g_mdm.server_sockfd, text, std::strlen(text), 0,
                          reinterpret_cast<const struct sockaddr*>(&g_mdm.cliAddr_domain),
                          sizeof g_mdm.cliAddr_domain);
  if (sent < 0) {
    MLOG_D(3, "Message to SMS Server failed.");
    return -1;
  }
  return 0;
}

void msgcore_process_cmds() {
  char text[wire::kCommandMax + 1];
  std::memset(text, 0, sizeof text);
  // An empty datagram is consumed here too (recv gives 0), so it never leaves
  // the socket readable.
  ssize_t n = ::recv(g_mdm.commfd, text, wire::kCommandMax, 0);
  if (n <= 0) return;
  MLOG_D(2, "Processing command from SMS Server: [%s]", text);
  if (contains(text, "cmd") && process_command(text)) return;
  MLOG_D(2, "Finished processing message from msgcore");
  sendqueue_jobs_process_cmd(text);
}

int request_pending_jobs() {
  msgcore_send_message(wire::kPendingJobs);
  return 0;
}

void send_time_setting_sms() {
  char path[64];
  std::snprintf(path, sizeof path, "/var/config/mdm%d_initstrings", g_mdm.modem_index);
  char number[128];
  std::memset(number, 0, sizeof number);
  if (read_config_field(path, "sim_number", number, sizeof number) != 0) return;
  if (!has_digit(number)) return;
  sendqueue_jobs_process_cmd(wire::string_job(0, number, 0, kTimeSettingText).c_str());
}

void read_international_dialing() {
  FILE* file = platform::fopen("/var/config/international_dialing", "r");
  if (file == nullptr) return;
  char line[30];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (contains(line, "int-dialing=disable")) {
      g_mdm.intl_max_digits = 0;
      break;
    }
    if (contains(line, "max-digits")) {
      int value = 0;
      if (std::sscanf(line, "max-digits=%d\n", &value) == 1) g_mdm.intl_max_digits = value;
      break;
    }
  }
  std::fclose(file);
}

void normalise_number(char* number) {
  if (number == nullptr) return;
  char* out = number;
  const char* in = number;
  if (*in == '+') *out++ = *in++;
  for (; *in != '\0'; ++in) {
    if (std::isdigit(static_cast<unsigned char>(*in))) *out++ = *in;
  }
  *out = '\0';
}

int number_within_dialing_limit(char* number) {
  normalise_number(number);
  if (g_mdm.intl_max_digits == 0) return 1;
  int digits = static_cast<int>(std::strlen(number));
  if (number[0] == '+') --digits;
  return digits <= g_mdm.intl_max_digits ? 1 : 0;
}

int has_digit(const char* text) {
  if (text == nullptr) return 0;
  for (; *text != '\0'; ++text) {
    if (std::isdigit(static_cast<unsigned char>(*text))) return 1;
  }
  return 0;
}
