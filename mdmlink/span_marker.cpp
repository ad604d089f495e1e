// Part markers and the reserve rule shared by the span count and the senders.
#include "mdmlink/span_marker.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kClassicLimit = 10;  // below this many spans nothing changes

bool is_ucs2(int enctype) { return enctype >= 2; }

int decimal_digits(int value) {
  int digits = 1;
  for (long v = value < 0 ? -static_cast<long>(value) : value; v >= 10; v /= 10) ++digits;
  return digits + (value < 0 ? 1 : 0);
}

// "<digits>" as UCS2 hexadecimal, one "%04x" per character.
void append_ucs2(std::string* out, const std::string& ascii) {
  char code[8];
  for (unsigned char c : ascii) {
    std::snprintf(code, sizeof code, "%04x", c);
    out->append(code);
  }
}

}  // namespace

int span_base_reserve(int enctype, bool joined_with_header) {
  if (is_ucs2(enctype)) return 24;
  return enctype == 0 && joined_with_header ? 7 : 6;
}

int span_marker_length(int enctype, int total_spans) {
  if (total_spans < kClassicLimit) return is_ucs2(enctype) ? 24 : 6;
  const int chars = 4 + 2 * decimal_digits(total_spans);  // "(" "of" ")" and two numbers
  return is_ucs2(enctype) ? 4 * chars : chars;
}

std::string span_marker(int enctype, int span, int total) {
  if (!is_ucs2(enctype)) {
    char marker[32];
    std::snprintf(marker, sizeof marker, "(%dof%d)", span, total);
    return marker;
  }
  std::string out = "0028";
  append_ucs2(&out, std::to_string(span));
  out += "006F0066";
  append_ucs2(&out, std::to_string(total));
  out += "0029";
  return out;
}

int span_reserve(int enctype, int total_spans, int base_reserve) {
  if (total_spans < kClassicLimit) return base_reserve;
  return std::max(base_reserve, span_marker_length(enctype, total_spans));
}

int span_count(int enctype, int sms_len, int max_span_len, int base_reserve) {
  if (sms_len <= max_span_len) return 1;
  int count = 1;
  // The reserve only grows with the count, so the count only grows: stop when
  // it holds still.
  for (;;) {
    const int per_span = max_span_len - span_reserve(enctype, count < 2 ? 2 : count, base_reserve);
    if (per_span <= 0) return -1;
    const int next = (sms_len + per_span - 1) / per_span;
    if (next == count) return count;
    count = next;
  }
}

int span_cut_length(int enctype, int sms_len, int span_pos, int max_span_len, int total_spans,
                    int base_reserve) {
  int len = std::min(sms_len - span_pos, max_span_len);
  if (total_spans >= 2) len = std::min(len, max_span_len - span_reserve(enctype, total_spans, base_reserve));
  return std::max(len, 0);
}
