/*
 * Turns message counts into per-minute rates and converts signal readings to and from decimal
 * text.
 */
#include "mdmlink/modem/statistics.h"

#include <cstdio>
#include <cstdlib>
#include <string>

void Statistics::update_rates(int minutes) {
  if (minutes <= 0) return;  // no period to divide by
  // Integer division drops the fraction: 59 messages over 60 minutes give 0.
  send_rate = sent_count / minutes;
  recv_rate = received_count / minutes;
}

void Statistics::set_signal(int reading) { std::snprintf(sigVal, sizeof sigVal, "%d", reading); }

int parse_signal_reading(std::string_view line) {
  const std::size_t colon = line.find(':');
  // A line ending one character after the colon passes, but leaves strtol no digits, so the result
  // is still -1.
  if (colon == std::string_view::npos || colon + 2 > line.size()) return -1;
  const std::string rest(line.substr(colon + 2));
  char* end = nullptr;
  const long reading = std::strtol(rest.c_str(), &end, 10);
  return end == rest.c_str() ? -1 : static_cast<int>(reading);
}
