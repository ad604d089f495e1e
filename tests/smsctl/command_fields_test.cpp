// The command language as smsctl reads and writes it: response-file records,
// field checks, trigger lists and the encoding of trigger texts.
#include "tools/smsctl/command_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/smsctl/trigger_files.h"

namespace {

// A record of the response file: its byte count, then the content.
std::string rec(const std::string& content) { return std::to_string(content.size()) + content; }

TEST(SmsctlResponse, EntryRecordsAndTheirClosingRecord) {
  // Comes out as 19^|^Ann^|^555^|^x^|^: four separators of 3 bytes and 7 bytes of values make 19.
  // The count has no separator after it; the content's leading ^ ends its digits.
  const std::string ann = rec("^|^Ann^|^555^|^x^|^");
  struct Case {
    std::string response;
    bool well_formed;
    size_t entries;
    // The number in the closing record, not a count of the records: the first case has one entry
    // and a total of 15.
    long long total;
  } cases[] = {
      {ann + rec("^|^MAX_ELEMENTS=15"), true, 1, 15},
      {rec("^|^MAX_ELEMENTS=0"), true, 0, 0},
      {rec("^|^A b^|^55 5^|^^|^^|^") + rec("^|^MAX_ELEMENTS=2"), false, 0, -1},  // four fields
      {ann, false, 1, -1},                                                      // no closing record
      {"99^|^Ann^|^555^|^x^|^", false, 0, -1},                                  // a count beyond the end
      {rec("^|^MAX_ELEMENTS=1x"), false, 0, -1},
      {rec("^|^MAX_ELEMENTS=1") + ann, false, 0, -1},                           // records after the closing one
      {"", false, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.response);
    // A fresh page for each case, so that entries of an earlier case cannot add to the count.
    smsctl::EntryPage page;
    EXPECT_EQ(smsctl::parse_entry_records(c.response, &page), c.well_formed);
    // The last two columns of a refused case are not compared.
    if (c.well_formed) {
      EXPECT_EQ(page.entries.size(), c.entries);
      EXPECT_EQ(page.total, c.total);
    }
  }
  smsctl::EntryPage page;
  // ASSERT, because entries[0] below needs an entry to exist.
  ASSERT_TRUE(smsctl::parse_entry_records(rec("^|^Ann Lee^|^+4955^|^a, b^|^") + rec("^|^MAX_ELEMENTS=1"), &page));
  EXPECT_EQ(page.entries[0].name, "Ann Lee");
  EXPECT_EQ(page.entries[0].number, "+4955");
  EXPECT_EQ(page.entries[0].description, "a, b");
}

TEST(SmsctlResponse, GroupLinesAndMatchLines) {
  std::vector<std::string> names;
  long long total = 0;
  EXPECT_TRUE(smsctl::parse_group_lines("a\nstaff room\nMAX_ELEMENTS=12\n", &names, &total));
  // The closing MAX_ELEMENTS line gives the total and must not turn up as a group name.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "staff room"}));
  EXPECT_EQ(total, 12);
  EXPECT_FALSE(smsctl::parse_group_lines("a\n", &names, &total));
  // Match lines have no leading separator and need no closing total. The first has an empty
  // description, and both share one number, so neither may be dropped as a duplicate.
  std::vector<smsctl::Contact> found = smsctl::parse_match_lines("Ann^|^555^|^^|^\nBob^|^555^|^desk^|^\n");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].name, "Bob");
  EXPECT_EQ(found[1].description, "desk");
}

// Values are checked because they are written between separators: "a^|" followed by "^|^" gives
// "a^|^|^", which a search from the left would split right after the "a".
TEST(SmsctlFields, WhatAFieldCanHold) {
  struct Case {
    // A std::string so that the zero-byte case keeps its three bytes; a bare literal would end
    // after the "a".
    std::string text;
    const char* error;  // a piece of the reason, "" when usable
  } cases[] = {
      {"Ann Lee", ""},
      {std::string(49, 'x'), ""},
      {std::string(50, 'x'), "longer than 49"},
      {"", "an empty value"},
      {"a^|^b", "cannot contain \"^|^\""},
      {"a^|", "cannot end in"},
      {"a^", "cannot end in"},
      {"a\nb", "line break"},
      {std::string("a\0b", 3), "zero byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why = smsctl::check_name("NAME", c.text);
    // An empty piece is found in any string, so usable values need the exact comparison.
    if (*c.error == '\0') EXPECT_EQ(why, "");
    else EXPECT_NE(why.find(c.error), std::string::npos) << why;
  }
  // "[null]" is what list_field writes for an empty list, so an item of that name would read back
  // as no item.
  EXPECT_EQ(smsctl::check_item("--group", "[null]"), "--group '[null]' cannot be used");
  EXPECT_NE(smsctl::check_item("--group", "a]").find("cannot end in"), std::string::npos);
  // Names and numbers alternate, so an odd count leaves the last name without a partner, and the
  // reason quotes it.
  EXPECT_EQ(smsctl::check_name_number_pairs({"Ann", "555", "Bob"}), "'Bob' has no NUMBER after it");
}

TEST(SmsctlTriggerText, ListsAndEncodings) {
  // "]|[" follows each item, the last one included; an empty list is the marker "[null]" with the
  // same ending.
  EXPECT_EQ(smsctl::list_field({}), "[null]]|[");
  EXPECT_EQ(smsctl::list_field({"a", "b"}), "a]|[b]|[");
  EXPECT_EQ(smsctl::list_items("[null]]|["), std::vector<std::string>{});
  EXPECT_EQ(smsctl::list_items("a]|[b]|["), (std::vector<std::string>{"a", "b"}));

  struct Case {
    // The texts of one case are encoded together: a single one that needs UCS2 moves the others to
    // it as well.
    std::vector<std::string> texts;
    const char* encoding;
    std::vector<std::string> sent;
  } cases[] = {
      {{"HELLO", "Hello all"}, "enc=0", {"HELLO", "Hello all"}},
      {{"K", "Gr\xc3\xbc\xc3\x9f"}, "enc=0", {"K", "Gr\xfc\xdf"}},  // in the 7-bit alphabet: Latin-1
      {{"K", "\xe2\x82\xac"}, "enc=2", {"004B", "20AC"}},            // the euro sign needs UCS2, K too
      {{"\xf0\x9f\x98\x80"}, "enc=2", {"D83D;DE00"}},                // above U+FFFF: a surrogate pair
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texts.back());
    // encode_trigger_texts replaces the texts in place, so it gets a copy of the const case.
    std::vector<std::string> texts = c.texts;
    std::string encoding;
    EXPECT_EQ(smsctl::encode_trigger_texts(std::vector<std::string>(texts.size(), "TEXT"), &texts, &encoding), "");
    EXPECT_EQ(encoding, c.encoding);
    EXPECT_EQ(texts, c.sent);
  }
  std::vector<std::string> bad = {"\xff"};
  std::string encoding;
  // rfind from position 0 can match only at the start, which makes this a prefix test; the label
  // passed in opens the reason.
  EXPECT_EQ(smsctl::encode_trigger_texts({"TEXT"}, &bad, &encoding).rfind("TEXT: the text is not UTF-8", 0), 0u);

  // How the server stores them, read back.
  EXPECT_EQ(smsctl::stored_text("0047007200fc00df20ac", "enc=2"), "Gr\xc3\xbc\xc3\x9f\xe2\x82\xac");
  // The stored form has lower-case digits and no ";" between the two halves of the pair, unlike
  // the form sent above.
  EXPECT_EQ(smsctl::stored_text("d83dde00", "enc=4"), "\xf0\x9f\x98\x80");
  EXPECT_EQ(smsctl::stored_text("Gr\xfc\xdf", "enc=0"), "Gr\xc3\xbc\xc3\x9f");
}

}  // namespace
