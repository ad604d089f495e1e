// Part markers of multi-span messages, and the one rule that both the span
// count (send queue) and the cut of every span (text-mode and PDU senders)
// follow, so that the count and the cut always agree.
//
// A message of several spans that is not joined with a concatenation header
// carries a visible marker in front of every span's text:
//   7-bit and 8-bit:  "(%dof%d)" with the span and the total, e.g. "(1of3)"
//   UCS2:             the same marker written as UCS2 hexadecimal text,
//                     "0028", the digits, "006F0066", the digits, "0029",
//                     four lowercase hexadecimal digits per character,
//                     e.g. "0028" "0031" "006F0066" "0033" "0029".
//
// Below 10 spans the reserve per span is the classic one (6 characters, 24
// hexadecimal digits for UCS2, 7 for 7-bit spans joined with a header), and
// markers and cuts are exactly those of the appliance's senders.
//
// From 10 spans on, the marker grows ("(10of12)" is 8 characters, 32 digits in
// UCS2), so every span of such a message reserves the length of the widest
// marker of that total (the larger of that and the base reserve). Because the
// reserve then depends on the count, span_count() iterates until the count is
// stable. Every span of the message gets the same text length, except the
// last, which takes the rest, and a 7-bit span that the escape rule below
// makes one byte shorter.
//
// 7-bit text (enctype 0) in the GSM code carries the extension characters
// ("[", "]", "{", "}", "^", "~", "\\", "|") as escape pairs: the escape byte
// 0x1B and a second code. A span never ends with the escape byte of a pair:
// when the cut would fall between the two, the span is one byte shorter and
// the pair opens the next span whole. The count follows the same cut, so a
// message whose pairs straddle boundaries may need one span more than its
// length alone says. Text without a straddling pair is cut exactly as by
// length.
#pragma once

#include <string>
#include <string_view>

struct sendqueue_node;

// The classic reserve: 7 for 7-bit spans joined with a header, 6 for the other
// 7-bit and for 8-bit spans, 24 for UCS2 (enctype 2 and above).
int span_base_reserve(int enctype, bool joined_with_header);

// Length of the widest marker of a message of total_spans spans: 6 or 24 below
// 10 spans, else the real length of "(<total>of<total>)", times 4 for UCS2.
int span_marker_length(int enctype, int total_spans);

// The marker of one span, exactly "(%dof%d)" or its UCS2 hexadecimal form.
std::string span_marker(int enctype, int span, int total);

// What every span of a message of total_spans spans gives up for its marker or
// header: base_reserve below 10 spans, else max(base_reserve,
// span_marker_length(enctype, total_spans)).
int span_reserve(int enctype, int total_spans, int base_reserve);

// Number of spans: 1 when sms_len fits max_span_len, else the smallest stable
// count n with n == ceil(sms_len / (max_span_len - span_reserve(n))).
// -1 when no span can hold any text (max_span_len not above the reserve).
int span_count(int enctype, int sms_len, int max_span_len, int base_reserve);

// Number of spans of the message text itself (its length is text.size()): for
// enctype 0 the smallest stable count under the escape-pair cut below; for the
// other encodings the count by length.
int span_count(int enctype, std::string_view text, int max_span_len, int base_reserve);

// Text length of the span that starts at span_pos: the smaller of what is
// left and max_span_len, and with 2 or more spans at most max_span_len less
// span_reserve(). Never negative.
int span_cut_length(int enctype, int sms_len, int span_pos, int max_span_len, int total_spans,
                    int base_reserve);

// The same cut of the message text itself: for enctype 0, one byte shorter when
// the span would end with the escape byte of a pair and text follows it.
int span_cut_length(int enctype, std::string_view text, int span_pos, int max_span_len, int total_spans,
                    int base_reserve);

// The cut of the node's current span (from its span_pos), by the text-aware
// rule above; by length alone when the node has no text.
int span_cut_length(const sendqueue_node& node, int base_reserve);
