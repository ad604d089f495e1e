// Text helpers.
#include "common/parsing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/sandbox_root.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The replacement happens in the given buffer and the same pointer comes back, so the argument
// must be writable. A null text is passed through as null.
TEST(LameImitationTr, ReplacesEveryCharacterAndTracesEntryAndExit) {
  char text[] = "a\rb\r";
  CaptureStderr();
  char* out = lame_imitation_tr(text, '\r', '\n');
  std::string err = GetCapturedStderr();
  EXPECT_EQ(out, text);
  EXPECT_STREQ(text, "a\nb\n");
  // The whole output is compared, so exactly two trace lines are allowed. The first shows the text
  // before the change and the second after it, with the characters printed raw.
  EXPECT_EQ(err,
            "debug: common/parsing: entering lame_imitation_tr(str:[a\rb\r], oldc:[\r], newc:[\n]\n"
            "debug: common/parsing: exiting  lame_imitation_tr(str:[a\nb\n], oldc:[\r], newc:[\n]\n");
  EXPECT_EQ(lame_imitation_tr(nullptr, 'a', 'b'), nullptr);
}

// Works on a terminated, writable copy, because split_at takes a mutable text and the fields point
// into it. The first call passes the text and later calls pass null to go on. Each field is copied
// into the result before the buffer goes away.
std::vector<std::string> split_all(std::string input, const char* separator) {
  std::vector<char> buf(input.begin(), input.end());
  buf.push_back('\0');
  std::vector<std::string> fields;
  for (char* f = split_at(buf.data(), separator); f != nullptr; f = split_at(nullptr, separator)) {
    fields.push_back(f);
    // Ends the loop if the splitter never reports the end, so a fault shows as a failed comparison
    // and not as a hang.
    if (fields.size() > 20) break;
  }
  return fields;
}

// What follows the last separator is dropped, so "a^|^b^|^c" gives "a" and "b". The separator is
// matched as a whole and not as a set of characters, unlike strtok, so "a^|b" stays together.
// Neighbouring separators give empty fields, and an empty separator gives none.
TEST(SplitAt, ReturnsOnlyFieldsFollowedByTheSeparator) {
  using V = std::vector<std::string>;
  struct Case {
    const char* input;
    const char* separator;
    V fields;
  } cases[] = {
      {"a^|^b^|^c", "^|^", V{"a", "b"}},
      {"a^|^b^|^c^|^", "^|^", V{"a", "b", "c"}},
      {"x]|[y]|[", "]|[", V{"x", "y"}},
      {"x", "]|[", V{}},
      {"", "^|^", V{}},
      {"^|^^|^", "^|^", V{"", ""}},
      {"a^|b^|^c", "^|^", V{"a^|b"}},
      {"1)|(2)|(three)|(", ")|(", V{"1", "2", "three"}},
      {"a^|^b", "", V{}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_all(c.input, c.separator), c.fields) << c.input;
  }
}

// There is one saved position for all callers, so two texts cannot be split in turns: passing a
// new text discards the place in the old one.
TEST(SplitAt, ContinuesFromTheOneSavedPosition) {
  char first[] = "a^|^b^|^";
  EXPECT_STREQ(split_at(first, "^|^"), "a");
  EXPECT_STREQ(split_at(nullptr, "^|^"), "b");
  EXPECT_EQ(split_at(nullptr, "^|^"), nullptr);
  EXPECT_EQ(split_at(nullptr, "^|^"), nullptr);  // stays at the end
  char second[] = "p]|[q]|[";
  EXPECT_STREQ(split_at(second, "]|["), "p");  // a new text starts over
  EXPECT_STREQ(split_at(nullptr, "]|["), "q");
}

TEST(TrimTrailingSpace, RemovesWhiteSpaceAtTheEndOnly) {
  struct Case {
    const char* input;
    const char* output;
  } cases[] = {
      {"name  \r\n", "name"}, {"   ", ""},        {"", ""},
      {"a b \t\v\f\r\n", "a b"}, {" x", " x"},   {"x", "x"},
  };
  for (const auto& c : cases) {
    std::string s = c.input;
    std::vector<char> buf(s.begin(), s.end());
    buf.push_back('\0');
    // The returned pointer is what gets compared, so it has to lead to the trimmed text even when
    // nothing but white space was given.
    EXPECT_STREQ(trim_trailing_space(buf.data()), c.output) << c.input;
  }
  EXPECT_EQ(trim_trailing_space(nullptr), nullptr);
}

// The result is a separate allocation that the caller releases with free. An empty text gives null
// just like a null argument, so callers must be ready for null without treating it as lack of
// memory.
TEST(DoubleSingleQuotes, DoublesEveryApostropheInANewText) {
  struct Case {
    std::string input;
    const char* output;  // nullptr: none
  } cases[] = {
      {"O'Brien", "O''Brien"}, {"''", "''''"},  {"'", "''"},
      {"plain", "plain"},      {"it's Bob's", "it''s Bob''s"}, {"", nullptr},
  };
  for (const auto& c : cases) {
    char* out = double_single_quotes(c.input.c_str());
    if (c.output == nullptr) {
      EXPECT_EQ(out, nullptr) << c.input;
    } else {
      ASSERT_NE(out, nullptr) << c.input;
      EXPECT_STREQ(out, c.output);
    }
    std::free(out);
  }
  EXPECT_EQ(double_single_quotes(nullptr), nullptr);
}

// The limit applies to the input and not to the result: 5120 apostrophes are accepted and grow to
// 10240 characters, while 5121 letters are refused although none would be doubled.
TEST(DoubleSingleQuotes, LengthLimitIs5120Characters) {
  std::string quotes(5120, '\'');
  char* out = double_single_quotes(quotes.c_str());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(out), std::string(10240, '\''));
  std::free(out);
  EXPECT_EQ(double_single_quotes(std::string(5121, 'a').c_str()), nullptr);
}

// Zero stands for an empty file, a missing file and a null path alike, so the result cannot tell
// whether a file exists.
TEST(FileSize, SizeBelowTheRootOrZero) {
  testroot::SandboxRoot box;
  box.write("/var/run/ten", "0123456789");
  box.write("/var/run/empty", "");
  EXPECT_EQ(file_size("/var/run/ten"), 10);
  EXPECT_EQ(file_size("/var/run/empty"), 0);
  EXPECT_EQ(file_size("/var/run/missing"), 0);
  EXPECT_EQ(file_size(nullptr), 0);
}

// Reading stops at the first character that is no hexadecimal digit: "1A;" gives 1 * 16 + 10 = 26.
// A "0x" prefix is not understood, so "0x1A" ends at the "x" with 0. Eight digits fill a 32-bit
// unsigned value completely.
TEST(HexToInt, LeadingHexDigitsOnly) {
  struct Case {
    const char* input;
    unsigned int value;
  } cases[] = {
      {"1A;", 26},   {"G1", 0},          {"ff", 255},       {"Ff0", 4080},
      {"", 0},       {"0x1A", 0},        {"FFFFFFFF", 0xFFFFFFFFu}, {"07 8", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_to_int(c.input), c.value) << c.input;
  EXPECT_EQ(hex_to_int(nullptr), 0u);
}

}  // namespace
