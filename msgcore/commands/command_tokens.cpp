/*
 * Takes tokens off the front of a view without copying, and reads the numbers found in them. The
 * tokens point into the caller's text, which must outlive them.
 */
#include "msgcore/commands/command_tokens.h"

#include <climits>

std::optional<std::string_view> next_token(std::string_view* text, std::string_view separator) {
  std::size_t at = text->find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view token = text->substr(0, at);
  // From "a^|^b^|^" this leaves "b^|^". A leading separator yields an empty token, which is not
  // the same as none.
  text->remove_prefix(at + separator.size());
  return token;
}

bool CommandFields::fields(std::string_view* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    std::optional<std::string_view> f = field();
    // Fields already taken stay taken, and out is then only partly filled.
    if (!f) return false;
    out[i] = *f;
  }
  return true;
}

int command_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Holding the value at 2147483648 keeps long digit runs from overflowing, yet still lets
    // "-2147483648" come out exactly.
    if (value > INT_MAX) value = static_cast<long long>(INT_MAX) + 1;  // clamped below
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

bool is_decimal(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}
