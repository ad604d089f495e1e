// Signal strength, LEDs, message counters and rates, the statistics file.
#pragma once

void update_signal_strength(int fd);
int toggle_gpio_pins(int reading);
int set_signal_thresholds();
void update_rates(int minutes);
void write_stats_file();
void read_stats_file(int modem_index);

// The reading in a signal answer: the decimal number two characters after the
// first colon; -1 when there is none.
int parse_signal_reading(const char* answer);
// Which of LEDs 7, 8 and 9 a reading lights (thresholds of g_mdm).
void signal_leds_for(int reading, bool lit[3]);
// Where the LED states are recorded when the LED device is missing.
constexpr const char* kSignalLedsFile = "/var/run/signal_leds";
