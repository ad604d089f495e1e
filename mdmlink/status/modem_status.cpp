// What the modem process publishes about its modem: the signal reading and
// its LEDs, the message rates and the statistics file.
#include "mdmlink/status/modem_status.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/platform.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/receive/receive_cmt_sms.h"
#include "mdmlink/channel/serial_channel.h"

static constexpr const char* kSource = "utilities";

namespace {

constexpr const char* kLedDevice = "/dev/ledman";
constexpr unsigned long kLedOn = 2;
constexpr unsigned long kLedOff = 3;
constexpr int kUnmeasurable = 50;  // readings from here on (99 included) light nothing

std::string stats_path(int modem_index) {
  char path[64];
  std::snprintf(path, sizeof path, "/var/run/sms_stats_modem%d", modem_index);
  return path;
}

// Replaces a small state file as a whole: a reader never sees half of it.
bool replace_file(const std::string& logical, const std::string& content) {
  const std::string temp = logical + ".tmp";
  int fd = platform::open(temp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool written = write_all(fd, content.data(), content.size()) == 0;
  if (::close(fd) != 0) written = false;
  if (!written || platform::rename(temp, logical) != 0) {
    platform::unlink(temp);
    return false;
  }
  return true;
}

// Without the LED device the states go to a small file, for a person or a test.
void record_leds(const bool lit[3]) {
  char text[40];
  std::snprintf(text, sizeof text, "7=%s 8=%s 9=%s\n", lit[0] ? "on" : "off",
                lit[1] ? "on" : "off", lit[2] ? "on" : "off");
  replace_file(kSignalLedsFile, text);
}

}  // namespace

int parse_signal_reading(const char* answer) {
  const char* colon = answer != nullptr ? std::strchr(answer, ':') : nullptr;
  if (colon == nullptr || colon[1] == '\0') return -1;
  int reading = -1;
  if (std::sscanf(colon + 2, "%d", &reading) != 1) return -1;
  return reading;
}

void signal_leds_for(int reading, bool lit[3]) {
  for (int i = 0; i < 3; ++i) {
    lit[i] = reading > g_mdm.led_threshold[i] && reading < kUnmeasurable;
  }
}

void update_signal_strength(int fd) {
  MLOG_D(4, "Update signal strength.");
  receive_new_sms();
  const char* command = g_mdm.signal_command;
  if (write_all(fd, command, std::strlen(command)) != 0 || write_all(fd, "\r", 1) != 0) return;
  platform::sleep_for(1);
  char answer[2048];
  if (read_modem_buffer(fd, answer, sizeof answer) <= 0) return;
  livelog(answer, "RECV");
  const char* expected = std::strchr(command, '+');
  if (expected != nullptr && std::strstr(answer, expected) != nullptr) {
    int reading = parse_signal_reading(answer);
    toggle_gpio_pins(reading);
    std::snprintf(g_mdm.sigVal, sizeof g_mdm.sigVal, "%d", reading);
  }
  check_response_for_events(answer);
}

int toggle_gpio_pins(int reading) {
  MLOG_P(5, "Toggle GPIO LED Pin: %d", reading);
  bool lit[3];
  signal_leds_for(reading, lit);
  int fd = platform::open(kLedDevice, O_WRONLY);
  if (fd < 0) {
    MLOG_P(3, "Unable to open LED device\n");
    record_leds(lit);
    return 0;
  }
  static const char* const kNames[] = {"SEVEN", "EIGHT", "NINE"};
  for (int i = 0; i < 3; ++i) {
    const int led = 7 + i;
    if (::ioctl(fd, lit[i] ? kLedOn : kLedOff, led) < 0) {
      log_printf(3, "GPIO %s set to %s Failed\n", kNames[i], lit[i] ? "ON" : "OFF");
    }
  }
  ::close(fd);
  return 1;
}

int set_signal_thresholds() {
  g_mdm.led_threshold[0] = 6;
  g_mdm.led_threshold[1] = 14;
  g_mdm.led_threshold[2] = 23;
  return 1;
}

void update_rates(int minutes) {
  if (minutes <= 0) return;  // no period to divide by
  g_mdm.send_rate = g_mdm.sent_count / minutes;
  g_mdm.recv_rate = g_mdm.received_count / minutes;
}

void write_stats_file() {
  char text[512];
  std::snprintf(text, sizeof text,
                "sigVal=%s\nsmsCount=%d\nsend_rate=%d\nrecv_rate=%d\nsim_status=%s\n",
                g_mdm.sigVal, g_mdm.smsCount, g_mdm.send_rate, g_mdm.recv_rate,
                g_mdm.sim_status);
  replace_file(stats_path(g_mdm.modem_index), text);
}

void read_stats_file(int modem_index) {
  const std::string path = stats_path(modem_index);
  char value[128];
  // Read straight into the fields: a missing key leaves them as they are.
  read_config_field(path.c_str(), "sigVal", g_mdm.sigVal, 100);
  read_config_field(path.c_str(), "sim_status", g_mdm.sim_status, 30);
  struct {
    const char* key;
    int* target;
  } const numbers[] = {{"smsCount", &g_mdm.smsCount},
                       {"send_rate", &g_mdm.send_rate},
                       {"recv_rate", &g_mdm.recv_rate}};
  for (const auto& n : numbers) {
    if (read_config_field(path.c_str(), n.key, value, sizeof value) == 0) {
      *n.target = std::atoi(value);
    }
  }
}
