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
#include "mdmlink/channel/serial_io.h"
#include "mdmlink/modem/modem.h"
#include "mdmlink/receive/reception.h"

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

void ModemStatus::signal_leds_for(int reading, bool lit[3]) const {
  for (int i = 0; i < 3; ++i) lit[i] = reading > led_threshold[i] && reading < kUnmeasurable;
}

void ModemStatus::update_signal_strength() {
  MLOG_D(4, "Update signal strength.");
  reception_.receive_new_sms();
  AtChannel& channel = modem_.channel();
  const char* command = signal_command;
  if (!channel.write_line(command).ok()) {
    channel.complete();
    return;
  }
  platform::sleep_for(1);
  if (channel.read_now(2048) <= 0) {
    channel.complete();
    return;
  }
  livelog(channel.last_read().c_str(), "RECV");
  // The answer line that holds the command's name from its "+" on ("+CSQ").
  const char* expected = std::strchr(command, '+');
  const at::Answer answer = channel.answer();
  channel.complete();
  if (expected == nullptr) return;
  for (const at::Record& r : answer.records) {
    if (r.line.find(expected) == std::string::npos) continue;
    const int reading = parse_signal_reading(r.line);
    toggle_gpio_pins(reading);
    modem_.stats.set_signal(reading);
    return;
  }
}

int ModemStatus::toggle_gpio_pins(int reading) {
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

int ModemStatus::set_signal_thresholds() {
  led_threshold[0] = 6;
  led_threshold[1] = 14;
  led_threshold[2] = 23;
  return 1;
}

void ModemStatus::update_rates(int minutes) { modem_.stats.update_rates(minutes); }

void ModemStatus::write_stats_file() {
  const Statistics& s = modem_.stats;
  char text[512];
  std::snprintf(text, sizeof text, "sigVal=%s\nsmsCount=%d\nsend_rate=%d\nrecv_rate=%d\nsim_status=%s\n", s.sigVal,
                s.smsCount, s.send_rate, s.recv_rate, modem_.sim_status);
  replace_file(stats_path(modem_.modem_index), text);
}

void ModemStatus::read_stats_file(int modem_index) {
  const std::string path = stats_path(modem_index);
  char value[128];
  // Read straight into the fields: a missing key leaves them as they are.
  read_config_field(path.c_str(), "sigVal", modem_.stats.sigVal, 100);
  read_config_field(path.c_str(), "sim_status", modem_.sim_status, 30);
  struct {
    const char* key;
    int* target;
  } const numbers[] = {{"smsCount", &modem_.stats.smsCount},
                       {"send_rate", &modem_.stats.send_rate},
                       {"recv_rate", &modem_.stats.recv_rate}};
  for (const auto& n : numbers) {
    if (read_config_field(path.c_str(), n.key, value, sizeof value) == 0) {
      *n.target = std::atoi(value);
    }
  }
}
