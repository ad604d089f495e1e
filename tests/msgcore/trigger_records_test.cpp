// The framing of the trigger configuration files, as tables of bytes and the
// records read from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgcore/triggers/trigger_records.h"

namespace {

using Fields = std::vector<std::vector<std::string>>;

// Feeds hand-built bytes to the trigger file parser, compares records, fields and torn flag with a
// table, and then goes the other way from records to bytes. A record is a decimal byte count
// followed by that much content; "^|^" cuts the content into fields, and items inside a field end
// in "]|[". The helper here puts the matching count in front of a content, so cases with a wrong
// count write their digits themselves. The remaining tests pin down item lists, text that may go
// into a field, and case folding.
std::string rec(const std::string& content) { return std::to_string(content.size()) + content; }

struct ParseCase {
  const char* name;
  std::string bytes;
  // An empty outer list means that no record was read, while one empty inner list is a record that
  // was read but holds no fields.
  Fields fields;  // fields of every record read
  // True when a count announces more bytes than are left, as "20" does before 7 bytes; a 0 or a
  // non-digit stops the reading without setting it.
  bool torn;
};

TEST(TriggerFraming, ReadsRecordsUntilTheFramingStops) {
  const std::string big(9990, 'x');  // a field that takes the length to five digits
  const std::vector<ParseCase> cases = {
      {"empty file", "", {}, false},
      {"one record", "11^|^a^|^b^|^", {{"a", "b"}}, false},
      {"two records", rec("^|^a^|^") + rec("^|^enc=0^|^KEY^|^ADDENTRY^|^YES^|^"),
       {{"a"}, {"enc=0", "KEY", "ADDENTRY", "YES"}}, false},
      {"empty fields kept", rec("^|^^|^^|^x^|^"), {{"", "", "x"}}, false},
      {"content of the separator only", rec("^|^"), {{}}, false},
      {"content shorter than the separator", "2ab" + rec("^|^z^|^"), {{}, {"z"}}, false},
      {"a piece without its separator is no field", rec("^|^a^|^b"), {{"a"}}, false},
      {"lists stay inside their field", rec("^|^G1]|[G2]|[^|^[null]]|[^|^"),
       {{"G1]|[G2]|[", "[null]]|["}}, false},
      {"a field of ten thousand bytes", rec("^|^" + big + "^|^") + rec("^|^y^|^"),
       {{big}, {"y"}}, false},
      {"length one byte short of the content", "7^|^a^|^b", {{"a"}}, false},
      {"line end and blanks between records", rec("^|^a^|^") + "\n  " + rec("^|^b^|^") + "\n",
       {{"a"}, {"b"}}, false},
      {"length 0 ends the file", rec("^|^a^|^") + "0^|^b^|^" + rec("^|^c^|^"), {{"a"}}, false},
      {"no digits end the file", rec("^|^a^|^") + "x7^|^b^|^", {{"a"}}, false},
      {"a sign is not a length", "+7^|^a^|^", {}, false},
      {"torn last record", rec("^|^a^|^") + "20^|^b^|^", {{"a"}}, true},
      {"torn first record", "12^|^a", {}, true},
      {"length beyond any file", "99999999999999999999999^|^a^|^", {}, true},
  };
  for (const ParseCase& c : cases) {
    TriggerFile f = parse_trigger_file(c.bytes);
    Fields got;
    for (const TriggerRecord& r : f.records) got.push_back(r.fields);
    EXPECT_EQ(got, c.fields) << c.name;
    EXPECT_EQ(f.torn, c.torn) << c.name;
  }
}

TEST(TriggerFraming, WritesWhatItReadsByteForByte) {
  // The second record has no closing separator and so yields no field. It still comes back whole
  // because the writer puts out the stored content instead of rebuilding it from the fields.
  const std::string bytes = rec("^|^enc=0^|^2^|^HELLO^|^Hi all^|^G]|[^|^NO^|^[null]]|[^|^") +
                            rec("^|^odd content, kept as it is") + rec("^|^x^|^");
  EXPECT_EQ(format_trigger_file(parse_trigger_file(bytes).records), bytes);

  TriggerRecord r = TriggerRecord::of_fields({"enc=2", "0041", "[null]]|["});
  EXPECT_EQ(r.content, "^|^enc=2^|^0041^|^[null]]|[^|^");
  // The count 30 is four separators of 3 bytes plus fields of 5, 4 and 9 bytes.
  EXPECT_EQ(format_trigger_file({r}), "30^|^enc=2^|^0041^|^[null]]|[^|^");
  TriggerRecord given = TriggerRecord::of_content_after_separator("a^|^b^|^");
  EXPECT_EQ(given.content, "^|^a^|^b^|^");
  EXPECT_EQ(given.fields, (std::vector<std::string>{"a", "b"}));
  // An index past the last field gives an empty string, so callers need no bounds check.
  EXPECT_EQ(given.field(5), "");
}

TEST(TriggerFraming, ItemsAndWhatFitsInAField) {
  EXPECT_EQ(split_items("Alice]|[1]|[Bob]|[2]|["),
            (std::vector<std::string>{"Alice", "1", "Bob", "2"}));
  EXPECT_EQ(split_items("[null]]|["), (std::vector<std::string>{"[null]"}));
  EXPECT_EQ(split_items("G1]|[G2"), (std::vector<std::string>{"G1"}));
  EXPECT_EQ(split_items(""), (std::vector<std::string>{}));
  EXPECT_EQ(join_items({"a", "b"}), "a]|[b]|[");
  EXPECT_EQ(join_items({}), "");

  // Text ending in "^|" is refused because the separator written after it would match too early:
  // "a^|" plus "^|^" reads back as "a" and a leftover. A single final "^" is harmless, as the
  // first match still starts after it.
  const std::vector<std::pair<std::string, bool>> fits = {
      {"", true},        {"Hello there", true}, {"a^b|c", true},  {"ends in ^", true},
      {"[null]", true},  {"a^|^b", false},      {"ends in ^|", false}, {"a]|[b", false},
      {"ends in ]|", false},
  };
  for (const auto& [text, ok] : fits) EXPECT_EQ(fits_in_field(text), ok) << text;
}

TEST(TriggerFraming, CaseFoldingCoversLettersOnly) {
  EXPECT_TRUE(equal_ignoring_case("AddEntry", "ADDENTRY"));
  EXPECT_FALSE(equal_ignoring_case("ADDENTRY", "ADDENTRY "));
  EXPECT_FALSE(equal_ignoring_case("\xc9", "\xe9"));  // not ASCII letters: exact
  // Plain byte order would put "Bob" first ('B' is 66, 'a' is 97), so this result depends on
  // folding.
  EXPECT_LT(compare_ignoring_case("alice", "Bob"), 0);
  EXPECT_GT(compare_ignoring_case("bob", "Alice"), 0);
  EXPECT_LT(compare_ignoring_case("Bob", "bobby"), 0);
  EXPECT_TRUE(starts_with_ignoring_case("ADDENTRY", "add"));
  EXPECT_FALSE(starts_with_ignoring_case("ADD", "ADDENTRY"));
}

}  // namespace
