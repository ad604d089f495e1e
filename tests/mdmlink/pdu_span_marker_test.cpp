// The part markers and the one reserve rule that the span count and both
// senders' cuts share.
#include "mdmlink/span_marker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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

}  // namespace
