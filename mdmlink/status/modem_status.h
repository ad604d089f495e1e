// What the modem process publishes about its modem: the signal reading and its
// LEDs, the message rates and the statistics file.
#pragma once

class Modem;
class Reception;

// Where the LED states are recorded when the LED device is missing.
constexpr const char* kSignalLedsFile = "/var/run/signal_leds";

class ModemStatus {
 public:
  ModemStatus(Modem& modem, Reception& reception) : modem_(modem), reception_(reception) {}
  ModemStatus(const ModemStatus&) = delete;
  ModemStatus& operator=(const ModemStatus&) = delete;

  char signal_command[50] = "AT+CSQ";  // the command that reads the signal strength
  int led_threshold[3] = {6, 14, 23};  // LEDs 7, 8, 9 lit above these

  void update_signal_strength();
  int toggle_gpio_pins(int reading);   // 1 when the LED device could be opened, else 0
  int set_signal_thresholds();         // 1
  void update_rates(int minutes);
  void write_stats_file();
  void read_stats_file(int modem_index);

  // Which of LEDs 7, 8 and 9 a reading lights.
  void signal_leds_for(int reading, bool lit[3]) const;

 private:
  Modem& modem_;
  Reception& reception_;
};
