// The international dialing limit and the phone-number checks the senders make.
#pragma once

struct DialingLimit {
  int intl_max_digits = 0;  // 0: no limit

  // /var/config/international_dialing, read at start-up.
  void read_international_dialing();
  // Normalises the number in place; 1 when its digits (a leading "+" not
  // counted) stay within the limit, else 0.
  int number_within_dialing_limit(char* number) const;
};

// Keeps a leading "+" and the decimal digits of the rest, in order.
void normalise_number(char* number);
// 1 when the text holds a decimal digit, else 0.
int has_digit(const char* text);
