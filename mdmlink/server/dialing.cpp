/*
 * Loads a digit limit from a configuration file and checks phone numbers against it. The check
 * first strips the number in the caller's own buffer, so the number stays rewritten even when it
 * is refused.
 */
#include "mdmlink/server/dialing.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/platform.h"

void DialingLimit::read_international_dialing() {
  FILE* file = platform::fopen("/var/config/international_dialing", "r");
  if (file == nullptr) return;
  char line[30];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strstr(line, "int-dialing=disable") != nullptr) {
      intl_max_digits = 0;
      break;
    }
    if (std::strstr(line, "max-digits") != nullptr) {
      int value = 0;
      // The scan matches from the start of the line: with text in front of "max-digits" the limit
      // keeps its value, and the search still ends here.
      if (std::sscanf(line, "max-digits=%d\n", &value) == 1) intl_max_digits = value;
      break;
    }
  }
  std::fclose(file);
}

void normalise_number(char* number) {
  if (number == nullptr) return;
  char* out = number;
  const char* in = number;
  // Writing never overtakes reading, so one buffer serves both: "+49 170-12" becomes "+4917012".
  if (*in == '+') *out++ = *in++;
  for (; *in != '\0'; ++in) {
    if (std::isdigit(static_cast<unsigned char>(*in))) *out++ = *in;
  }
  *out = '\0';
}

int DialingLimit::number_within_dialing_limit(char* number) const {
  normalise_number(number);
  if (intl_max_digits == 0) return 1;
  int digits = static_cast<int>(std::strlen(number));
  if (number[0] == '+') --digits;
  return digits <= intl_max_digits ? 1 : 0;
}

int has_digit(const char* text) {
  if (text == nullptr) return 0;
  for (; *text != '\0'; ++text) {
    if (std::isdigit(static_cast<unsigned char>(*text))) return 1;
  }
  return 0;
}
