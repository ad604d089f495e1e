// Signal strength, LEDs, message counters and rates, the statistics file.
#pragma once

void update_signal_strength(int fd);
int toggle_gpio_pins(int reading);
int set_signal_thresholds();
void update_rates(int minutes);
void write_stats_file();
void read_stats_file(int modem_index);
