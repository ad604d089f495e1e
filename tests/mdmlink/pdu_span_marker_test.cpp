// The part markers and the one reserve rule that the span count and both
// senders' cuts share.
#include "mdmlink/send/span_marker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// 7-bit text in the GSM code: plain letters and escape pairs ("[" is 1B 3C).
std::string plain(int n) { return std::string(static_cast<size_t>(n), 'a'); }
const std::string kPair = "\x1b<";
std::string pairs(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += kPair;
  return out;
}

// The cuts of every span of `text`, as the senders make them one after another.
std::vector<int> cuts_of(int enctype, const std::string& text, int max, int base) {
  const int total = span_count(enctype, text, max, base);
  std::vector<int> cuts;
  int pos = 0;
  for (int span = 1; span <= total; ++span) {
    const int cut = span_cut_length(enctype, text, pos, max, total, base);
    cuts.push_back(cut);
    pos += cut;
  }
  return cuts;
}

// True when a span of `text` from `pos` of `len` bytes ends with the escape
// byte of a pair (read from the span's start, pairs being whole before it).
bool ends_inside_pair(const std::string& text, int pos, int len) {
  int i = pos;
  while (i < pos + len - 1) i += text[static_cast<size_t>(i)] == '\x1b' ? 2 : 1;
  return i == pos + len - 1 && text[static_cast<size_t>(i)] == '\x1b';
}

TEST(SpanMarker, Texts) {
  struct Case {
    int enctype, span, total;
    std::string marker;
  };
  const std::vector<Case> cases = {
      {0, 1, 3, "(1of3)"},
      {1, 2, 2, "(2of2)"},
      {0, 9, 9, "(9of9)"},
      {0, 3, 12, "(3of12)"},
      {1, 10, 12, "(10of12)"},
      {0, 100, 100, "(100of100)"},
      {2, 1, 2, "0028" "0031" "006F0066" "0032" "0029"},
      {4, 9, 9, "0028" "0039" "006F0066" "0039" "0029"},
      {2, 3, 12, "0028" "0033" "006F0066" "00310032" "0029"},
      {3, 11, 11, "0028" "00310031" "006F0066" "00310031" "0029"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(span_marker(c.enctype, c.span, c.total), c.marker) << c.enctype << " " << c.span << "/" << c.total;
  }
}

TEST(SpanMarker, WidestMarkerLength) {
  struct Case {
    int enctype, total, length;
  };
  const std::vector<Case> cases = {
      {0, 2, 6}, {1, 9, 6}, {2, 2, 24}, {2, 9, 24}, {0, 10, 8}, {1, 99, 8},
      {0, 100, 10}, {2, 10, 32}, {2, 99, 32}, {2, 100, 40},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(span_marker_length(c.enctype, c.total), c.length) << c.enctype << " total " << c.total;
    if (c.total >= 10) {
      EXPECT_EQ(span_marker(c.enctype, c.total, c.total).size(), static_cast<size_t>(c.length));
    }
  }
}

TEST(SpanMarker, BaseReserves) {
  EXPECT_EQ(span_base_reserve(0, true), 7);
  EXPECT_EQ(span_base_reserve(0, false), 6);
  EXPECT_EQ(span_base_reserve(1, true), 6);
  EXPECT_EQ(span_base_reserve(2, true), 24);
  EXPECT_EQ(span_base_reserve(4, false), 24);
}

TEST(SpanMarker, Counts) {
  struct Case {
    int enctype, sms_len, max, base, count;
  };
  const std::vector<Case> cases = {
      {0, 160, 160, 6, 1},     {0, 161, 160, 6, 2},    {0, 300, 160, 6, 2},
      {0, 307, 160, 7, 3},     {0, 306, 160, 7, 2},    {1, 140, 140, 6, 1},
      {1, 141, 140, 6, 2},     {2, 300, 280, 24, 2},   {0, 0, 160, 6, 1},
      // Nine spans keep the classic reserve; from ten the marker is wider.
      {0, 1386, 160, 6, 9},    {0, 1387, 160, 6, 10},  {0, 1520, 160, 6, 10},
      {0, 1521, 160, 6, 11},   {2, 2304, 280, 24, 9},  {2, 2305, 280, 24, 10},
      {0, 15048, 160, 6, 99},  {0, 15049, 160, 6, 101},
      {0, 100, 6, 6, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(span_count(c.enctype, c.sms_len, c.max, c.base), c.count)
        << c.enctype << " len " << c.sms_len << " base " << c.base;
  }
}

// For every length the count and the cut agree: each span gets text, each
// marker and text fit the span, and the spans hold the whole text exactly.
TEST(SpanMarker, CountAndCutAgreeForEveryLength) {
  struct Setup {
    int enctype, max, base;
    bool marker;  // false when the spans are joined with a header
  };
  const std::vector<Setup> setups = {
      {0, 160, 6, true}, {0, 160, 7, false}, {1, 140, 6, true}, {2, 280, 24, true}};
  for (const Setup& s : setups) {
    const int step = s.enctype >= 2 ? 4 : 1;
    for (int len = 0; len <= 16000; len += step) {
      const int total = span_count(s.enctype, len, s.max, s.base);
      ASSERT_GE(total, 1) << len;
      int pos = 0;
      for (int span = 1; span <= total; ++span) {
        const int cut = span_cut_length(s.enctype, len, pos, s.max, total, s.base);
        if (len > 0) {
          ASSERT_GT(cut, 0) << "enc " << s.enctype << " len " << len << " span " << span << "/" << total;
        }
        const int marker = s.marker && total > 1 ? static_cast<int>(span_marker(s.enctype, span, total).size()) : 0;
        ASSERT_LE(cut + marker, s.max) << "enc " << s.enctype << " len " << len << " span " << span;
        if (s.enctype >= 2) {
          ASSERT_EQ(cut % 4, 0) << len;
        }
        pos += cut;
      }
      ASSERT_EQ(pos, len) << "enc " << s.enctype << " base " << s.base << " total " << total;
    }
  }
}

TEST(SpanMarker, CutBelowTenSpansIsClassic) {
  // 300 7-bit characters: 154 and 146 with markers, 153 and 147 joined.
  EXPECT_EQ(span_cut_length(0, 300, 0, 160, 2, 6), 154);
  EXPECT_EQ(span_cut_length(0, 300, 154, 160, 2, 6), 146);
  EXPECT_EQ(span_cut_length(0, 300, 0, 160, 2, 7), 153);
  EXPECT_EQ(span_cut_length(0, 300, 153, 160, 2, 7), 147);
  EXPECT_EQ(span_cut_length(2, 300, 0, 280, 2, 24), 256);
  EXPECT_EQ(span_cut_length(0, 20, 0, 160, 1, 6), 20);
  EXPECT_EQ(span_cut_length(0, 160, 0, 160, 1, 6), 160);
  EXPECT_EQ(span_cut_length(0, 20, 30, 160, 1, 6), 0);  // never negative
}

// 7-bit spans never end between the escape byte of a pair and its second
// code: the pair moves whole to the next span, and the count follows.
TEST(SpanMarker, EscapePairsAreNeverSplit) {
  struct Case {
    const char* name;
    int enctype, max, base;
    std::string text;
    std::vector<int> cuts;
  };
  const std::vector<Case> cases = {
      {"pair straddles the first boundary", 0, 160, 6, plain(153) + kPair + plain(45), {153, 47}},
      {"pair ends the first span", 0, 160, 6, plain(152) + kPair + plain(46), {154, 46}},
      {"pair opens the second span", 0, 160, 6, plain(154) + kPair + plain(44), {154, 46}},
      {"the shorter span costs a third", 0, 160, 6, plain(153) + kPair + plain(153), {153, 154, 1}},
      {"161 characters", 0, 160, 6, plain(153) + kPair + plain(6), {153, 8}},
      {"a straddle at the second boundary too", 0, 160, 6, plain(153) + kPair + plain(151) + kPair + plain(10),
       {153, 153, 12}},
      {"one span may end with a pair", 0, 160, 6, plain(158) + kPair, {160}},
      {"joined, 153 per span", 0, 160, 7, plain(152) + kPair + plain(100), {152, 102}},
      {"joined, pairs only", 0, 160, 7, pairs(81), {152, 10}},
      {"marked, pairs only", 0, 160, 6, pairs(81), {154, 8}},
      // 9 spans by length; the shorter first span needs a tenth, whose wider
      // marker leaves 152 per span.
      {"ten spans", 0, 160, 6, "a" + pairs(692) + "a", {151, 152, 152, 152, 152, 152, 152, 152, 152, 19}},
      {"8-bit data is cut by length", 1, 140, 6, plain(133) + kPair + plain(10), {134, 11}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cuts_of(c.enctype, c.text, c.max, c.base), c.cuts) << c.name;
  }
}

// Random 7-bit texts: the count and the cut agree, no span but the last ends
// inside a pair, each span's marker and text fit, and a cut is the one by
// length or one byte shorter.
TEST(SpanMarker, CountAndCutAgreeOnTextsWithPairs) {
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int base : {6, 7}) {
    for (int round = 0; round < 400; ++round) {
      const int len = 150 + static_cast<int>(next() % 2000);
      const int density = 1 + static_cast<int>(next() % 8);  // one pair in `density` characters
      std::string text;
      while (static_cast<int>(text.size()) < len) text += next() % density == 0 ? kPair : "b";
      const int size = static_cast<int>(text.size());
      const int total = span_count(0, text, 160, base);
      ASSERT_GE(total, span_count(0, size, 160, base)) << size;
      int pos = 0;
      for (int span = 1; span <= total; ++span) {
        const int cut = span_cut_length(0, text, pos, 160, total, base);
        const int by_length = span_cut_length(0, size, pos, 160, total, base);
        ASSERT_GT(cut, 0) << "span " << span << "/" << total << " of " << size;
        ASSERT_TRUE(cut == by_length || (cut == by_length - 1 && ends_inside_pair(text, pos, by_length)));
        if (span < total) {
          ASSERT_FALSE(ends_inside_pair(text, pos, cut)) << "span " << span << " of " << size;
        }
        const int marker = base == 6 && total > 1 ? static_cast<int>(span_marker(0, span, total).size()) : 0;
        ASSERT_LE(cut + marker, 160);
        pos += cut;
      }
      ASSERT_EQ(pos, size) << "total " << total;
    }
  }
}

// Text without pairs (the code 0 of "@" included) is counted and cut exactly
// as by its length.
TEST(SpanMarker, TextWithoutPairsIsCutByLength) {
  for (int base : {6, 7}) {
    std::string text;
    for (int len = 0; len <= 3200; ++len) {
      const int total = span_count(0, text, 160, base);
      ASSERT_EQ(total, span_count(0, len, 160, base)) << len;
      for (int pos = 0, span = 1; span <= total; ++span) {
        const int cut = span_cut_length(0, text, pos, 160, total, base);
        ASSERT_EQ(cut, span_cut_length(0, len, pos, 160, total, base)) << len << " span " << span;
        pos += cut;
      }
      text += len % 5 == 0 ? '\0' : static_cast<char>('a' + len % 26);
    }
  }
}

}  // namespace
