// Placeholder until the module is built; replaced by its real implementation.
#include "mdmlink/modem_status.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

void update_signal_strength(int fd) {  }
int toggle_gpio_pins(int reading) { return -1; }
int set_signal_thresholds() { return -1; }
void update_rates(int minutes) {  }
void write_stats_file() {  }
void read_stats_file(int modem_index) {  }
