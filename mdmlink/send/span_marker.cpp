// Part markers and the reserve rule shared by the span count and the senders.
#include "mdmlink/send/span_marker.h"

#include <algorithm>
#include <cstdio>

#include "mdmlink/send/send_queue.h"

namespace {

constexpr int kClassicLimit = 10;  // below this many spans nothing changes
constexpr char kGsmEscape = 0x1B;  // first byte of an extension-table pair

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

// `len` bytes from `pos` (a character boundary), less the escape byte of a pair
// whose second code would fall beyond them. The text is read character by
// character: an escape byte and the code after it are one character.
int keep_escape_pair_whole(std::string_view text, int pos, int len) {
  const int size = static_cast<int>(text.size());
  if (len < 2 || pos < 0 || pos + len >= size) return len;  // nothing follows, or no room to move it
  const int end = pos + len;
  int i = pos;
  while (i < end - 1) i += text[static_cast<size_t>(i)] == kGsmEscape ? 2 : 1;
  return i == end - 1 && text[static_cast<size_t>(i)] == kGsmEscape ? len - 1 : len;
}

// How many spans the text-aware cut makes with total_spans as the total; -1
// when a cut makes no progress.
int spans_cut(int enctype, std::string_view text, int max_span_len, int total_spans, int base_reserve) {
  const int size = static_cast<int>(text.size());
  int spans = 0;
  for (int pos = 0; pos < size; ++spans) {
    const int cut = span_cut_length(enctype, text, pos, max_span_len, total_spans, base_reserve);
    if (cut <= 0) return -1;
    pos += cut;
  }
  return spans;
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

int span_count(int enctype, std::string_view text, int max_span_len, int base_reserve) {
  int count = span_count(enctype, static_cast<int>(text.size()), max_span_len, base_reserve);
  if (enctype != 0 || count <= 1) return count;
  // A shortened span can only add spans, and more spans only a wider reserve:
  // from the count by length the count only grows until it holds still.
  for (;;) {
    const int spans = spans_cut(enctype, text, max_span_len, count, base_reserve);
    if (spans <= count) return spans < 0 ? -1 : count;
    count = spans;
  }
}

int span_cut_length(int enctype, std::string_view text, int span_pos, int max_span_len, int total_spans,
                    int base_reserve) {
  const int len = span_cut_length(enctype, static_cast<int>(text.size()), span_pos, max_span_len, total_spans,
                                  base_reserve);
  return enctype == 0 ? keep_escape_pair_whole(text, span_pos, len) : len;
}

int span_cut_length(const sendqueue_node& node, int base_reserve) {
  if (node.sms_text == nullptr || node.sms_len < 0) {
    return span_cut_length(node.enctype, node.sms_len, node.span_pos, node.max_span_len, node.total_spans,
                           base_reserve);
  }
  const std::string_view text(node.sms_text, static_cast<size_t>(node.sms_len));
  return span_cut_length(node.enctype, text, node.span_pos, node.max_span_len, node.total_spans, base_reserve);
}
