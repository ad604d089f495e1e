// The encodings of trigger texts, the encoding field and the record rebuild.
#include <gtest/gtest.h>

#include "msgcore/commands/command_tokens.h"
#include "msgcore/commands/encodings.h"

namespace {

// Checks the functions that turn trigger texts into their stored form, from single texts through
// the encoding field to whole records, and the token and number readers for commands. Encodings 0
// and 1 leave a text as it is; 2, 3, 4 and 7 turn it into hex codes of at least four digits, run
// together. Most checks are tables in which a null pointer or -1 marks input that has to be
// refused.
struct TextCase {
  int encoding;
  const char* text;
  const char* stored;  // nullptr: refused
};

// Encoding 2 reads pieces as hex and 3 as decimal, so "72;101" gives 0048 and 0065. Encodings 4
// and 7 take plain characters mixed with decimal references such as &#233;, which becomes 00e9.
TEST(CommandEncodings, TextsInTheirStoredForm) {
  const TextCase cases[] = {
      {0, "Hello; &#65;", "Hello; &#65;"},
      {1, "raw\x01", "raw\x01"},
      {2, "48;65;6c;6c;6f", "00480065006c006c006f"},
      {2, "48;65;", "00480065"},             // an empty piece is skipped
      {2, "4A;4a", "004a004a"},              // either case of hex digit
      {2, "41zz;1F600", "00411f600"},        // digits up to the first other character; beyond 0xffff
      {2, "", ""},
      {2, "ffffffffff", nullptr},            // does not fit a code
      {3, "72;101", "00480065"},
      {3, "65;;66", "00410042"},
      {4, "A&#233;B", "004100e90042"},
      {4, "&#1234;&#56;", "04d20038"},
      {4, "\xe9&", "00e90026"},              // plain bytes by their unsigned value
      {7, "a&#128512;", "00611f600"},
      {4, "A&#233", nullptr},                // "&#" without ";"
      {4, "&#;", nullptr},
      {4, "&#x41;", nullptr},
      {4, "&#-1;", nullptr},
      {4, "&#99999999999;", nullptr},
      {-1, "x", nullptr},
  };
  for (const TextCase& c : cases) {
    // A preset value shows whether a refused text leaves the output alone, even when the fault
    // comes after characters that could be converted.
    std::string out = "untouched";
    bool ok = convert_trigger_text(c.text, c.encoding, &out);
    EXPECT_EQ(ok, c.stored != nullptr) << c.encoding << " [" << c.text << "]";
    if (c.stored) {
      EXPECT_EQ(out, c.stored) << c.encoding << " [" << c.text << "]";
    } else {
      EXPECT_EQ(out, "untouched") << "nothing half converted";
    }
  }
}

// The name before the equals sign is free and may be missing, but only digits may follow it. The
// limit of 5 characters covers the whole field, so "x=12" passes where "enc=10" does not.
TEST(CommandEncodings, EncodingFields) {
  struct Case {
    const char* field;
    int encoding;  // -1: refused
  } cases[] = {
      {"enc=0", 0}, {"enc=2", 2}, {"enc=4", 4}, {"x=12", 12}, {"=3", 3},
      {"enc2", -1}, {"enc=-1", -1}, {"enc=", -1}, {"enc=a", -1}, {"enc=+2", -1},
      {"enc=10", -1},  // longer than the field's 5 characters
      {"", -1},
  };
  for (const Case& c : cases) {
    int encoding = 99;
    EXPECT_EQ(parse_encoding_field(c.field, &encoding), c.encoding >= 0) << c.field;
    if (c.encoding >= 0) {
      EXPECT_EQ(encoding, c.encoding) << c.field;
    }
  }
}

// Only the two texts change; the fields around them, the group list with its own separators and an
// unterminated tail are copied as they stand. Each text is converted by itself, so 72;105 becomes
// 00480069, and if either is refused there is no record at all.
TEST(CommandEncodings, RecordRebuildConvertsFieldsThreeAndFour) {
  std::string out;
  ASSERT_TRUE(convert_trigger_record("enc=3^|^2^|^72;105^|^72;101^|^Team]|[^|^NO^|^[null]]|[^|^", 3, &out));
  EXPECT_EQ(out, "enc=3^|^2^|^00480069^|^00480065^|^Team]|[^|^NO^|^[null]]|[^|^");
  ASSERT_TRUE(convert_trigger_record("a^|^b^|^c^|^d^|^tail", 0, &out));
  EXPECT_EQ(out, "a^|^b^|^c^|^d^|^tail");
  out = "untouched";
  EXPECT_FALSE(convert_trigger_record("a^|^b^|^c^|^", 0, &out));         // three fields
  EXPECT_FALSE(convert_trigger_record("a^|^b^|^&#1^|^d^|^", 4, &out));   // a text refused
  EXPECT_EQ(out, "untouched");
}

// A token counts only when its separator follows. Without one the view does not move, and the
// remainder is still there for rest(). Numbers skip leading spaces, stop at the first other
// character, read as 0 without digits and are clamped to the range of int.
TEST(CommandTokens, TokensAndNumbers) {
  std::string_view text = "get-sms phone_book 1^|^";
  EXPECT_EQ(next_token(&text, " "), "get-sms");
  EXPECT_EQ(next_token(&text, " "), "phone_book");
  EXPECT_EQ(next_token(&text, " "), std::nullopt);  // not found: unchanged
  EXPECT_EQ(text, "1^|^");
  EXPECT_EQ(next_token(&text, "^|^"), "1");
  EXPECT_EQ(text, "");
  CommandFields f("a^|^^|^b");
  EXPECT_EQ(f.field(), "a");
  EXPECT_EQ(f.field(), "");  // an empty field is a field
  EXPECT_EQ(f.field(), std::nullopt);
  EXPECT_EQ(f.rest(), "b");
  struct {
    const char* text;
    int value;
  } numbers[] = {{"12", 12}, {" 7x", 7}, {"-3", -3}, {"", 0}, {"abc", 0}, {"99999999999", 2147483647},
                 {"-99999999999", -2147483647 - 1}};
  for (auto& n : numbers) EXPECT_EQ(command_number(n.text), n.value) << n.text;
}

}  // namespace
