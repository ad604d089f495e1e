// The message counters and the signal reading the modem process publishes,
// and the one parser of a signal answer.
#pragma once

#include <string_view>

struct Statistics {
  char sigVal[100] = "0";  // the last signal reading, in decimal
  int smsCount = 0;        // messages sent, kept across restarts
  int send_rate = 0;       // per minute over the last period
  int recv_rate = 0;
  int sent_count = 0;      // in the current period
  int received_count = 0;

  // The rates over a period of `minutes` (nothing for a period of 0).
  void update_rates(int minutes);
  void set_signal(int reading);
};

// The reading in a signal answer line ("+CSQ: 17,99"): the decimal number that
// starts two characters after the line's first colon; -1 when there is none.
int parse_signal_reading(std::string_view line);
