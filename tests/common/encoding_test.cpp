// Conversions between ISO-8859-1 and the two 7-bit codes, septet packing and
// the hexadecimal helpers: pure, no sandbox root. Only the reader of the
// `sevenbit-charset` setting looks at a file.
#include "common/encoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/common/sandbox_root.h"

namespace {

// Keeps the selected code in code_, which both conversion helpers pass to the converters. A test
// calls use() first; without it the helpers work with the plain ASCII code. The helpers bring
// their own buffers, so the table tests can compare whole strings in either direction.
class Charset : public ::testing::Test {
 protected:
  // The code a `sevenbit-charset` value selects.
  void use(const std::string& value) { code_ = sevenbit_code_from_setting(value.c_str()); }

  // ISO -> 7-bit with a generous buffer; the codes as a byte string.
  std::string to7(const std::string& iso, int* result = nullptr) const {
    // One character becomes at most two codes, the escape and its partner, and the terminator
    // takes one more byte. "x[y" gets 7 bytes and uses 5 of them.
    std::vector<char> out(2 * iso.size() + 1, 'X');
    const int n = convert_ISO_to_7bit(iso.data(), static_cast<int>(iso.size()), out.data(),
                                      static_cast<int>(out.size()), code_);
    if (result) *result = n;
    // The length comes from the return value and not from a search for the terminator, because
    // 0x00 is a valid code: "a@b" becomes 61 00 62 and would otherwise end after the first letter.
    return n < 0 ? std::string("<fail>") : std::string(out.data(), static_cast<size_t>(n));
  }
  std::string toIso(const std::string& codes) const {
    // Decoding never lengthens the text, since an escape pair shrinks to one character, so one
    // byte per code plus the terminator is enough.
    std::vector<char> out(codes.size() + 1, 'X');
    convert_7bit_to_ISO(codes.data(), static_cast<int>(codes.size()), out.data(), code_);
    // Reading up to the terminator works in this direction because code 0x00 decodes to "@" or to
    // a space, not to a zero byte. It also makes the helper depend on the converter ending its
    // output.
    return std::string(out.data());
  }

  SevenBitCode code_ = SevenBitCode::pccp437;
};

// Appends value by value so that 0x00 is kept as a character; a string built from a plain literal
// would stop at the first zero.
std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

struct IsoCase {
  int iso;
  std::string gsm;  // one code, or the escape pair
};

// Comparing the whole result also checks its length, so a character wrongly sent as a pair, or a
// pair sent as one code, fails. Two sources may share a target: 0xC7 and 0xE7 both give 09, and
// "|" and 0xA6 both give 1B 40. Such characters cannot be told apart after decoding.
TEST_F(Charset, GsmTableFromIso) {
  use("3gpp");
  const std::vector<IsoCase> cases = {
      // Characters that change code.
      {0x24, bytes({0x02})}, {0x40, bytes({0x00})}, {0x5F, bytes({0x11})}, {0x60, bytes({0x27})},
      {0xA1, bytes({0x40})}, {0xA3, bytes({0x01})}, {0xA4, bytes({0x24})}, {0xA5, bytes({0x03})},
      {0xA7, bytes({0x5F})}, {0xBF, bytes({0x60})}, {0xC4, bytes({0x5B})}, {0xC5, bytes({0x0E})},
      {0xC6, bytes({0x1C})}, {0xC7, bytes({0x09})}, {0xC9, bytes({0x1F})}, {0xD1, bytes({0x5D})},
      {0xD6, bytes({0x5C})}, {0xD8, bytes({0x0B})}, {0xDC, bytes({0x5E})}, {0xDF, bytes({0x1E})},
      {0xE0, bytes({0x7F})}, {0xE4, bytes({0x7B})}, {0xE5, bytes({0x0F})}, {0xE6, bytes({0x1D})},
      {0xE7, bytes({0x09})}, {0xE8, bytes({0x04})}, {0xE9, bytes({0x05})}, {0xEC, bytes({0x07})},
      {0xF1, bytes({0x7D})}, {0xF2, bytes({0x08})}, {0xF6, bytes({0x7C})}, {0xF8, bytes({0x0C})},
      {0xF9, bytes({0x06})}, {0xFC, bytes({0x7E})},
      // Extension table.
      {'[', bytes({0x1B, 0x3C})}, {'\\', bytes({0x1B, 0x2F})}, {']', bytes({0x1B, 0x3E})},
      {'^', bytes({0x1B, 0x14})}, {'{', bytes({0x1B, 0x28})}, {'|', bytes({0x1B, 0x40})},
      {0xA6, bytes({0x1B, 0x40})}, {'}', bytes({0x1B, 0x29})}, {'~', bytes({0x1B, 0x3D})},
      // Kept.
      {'A', "A"}, {'z', "z"}, {'0', "0"}, {' ', " "}, {'\'', "'"}, {'#', "#"}, {'\n', "\n"}, {'\r', "\r"},
      // Become a space: controls, the escape code itself, 127-160, letters the alphabet lacks.
      {0x09, " "}, {0x00 + 0x1B, " "}, {0x7F, " "}, {0x80, " "}, {0xA0, " "}, {0xA2, " "},
      {0xA8, " "}, {0xBE, " "}, {0xC0, " "}, {0xC8, " "}, {0xCA, " "}, {0xE1, " "}, {0xEA, " "},
      {0xF3, " "}, {0xFA, " "}, {0xFF, " "},
  };
  for (const IsoCase& c : cases) {
    EXPECT_EQ(to7(std::string(1, static_cast<char>(c.iso))), c.gsm) << "ISO 0x" << std::hex << c.iso;
  }
}

struct GsmCase {
  std::string gsm;
  int iso;
};

// Each input, single code or pair, must decode to exactly one character. For 1B 3C the result is
// "[" alone; a decoder that emitted something for the escape and then "<" would fail on the
// length.
TEST_F(Charset, IsoFromGsmTable) {
  use("3gpp");
  const std::vector<GsmCase> cases = {
      {bytes({0x00}), '@'}, {bytes({0x01}), 0xA3}, {bytes({0x02}), '$'}, {bytes({0x09}), 0xC7},
      {bytes({0x11}), '_'}, {bytes({0x24}), 0xA4}, {bytes({0x27}), '\''}, {bytes({0x40}), 0xA1},
      {bytes({0x5F}), 0xA7}, {bytes({0x60}), 0xBF}, {bytes({0x7F}), 0xE0}, {bytes({0x0A}), '\n'},
      {bytes({0x0D}), '\r'}, {"A", 'A'},
      // Greek capitals and a lone escape code at the end: a space, then "@".
      {bytes({0x10}), ' '}, {bytes({0x12}), ' '}, {bytes({0x1A}), ' '}, {bytes({0x80}), ' '}, {bytes({0xFF}), ' '},
      // Escape pairs.
      {bytes({0x1B, 0x14}), '^'}, {bytes({0x1B, 0x28}), '{'}, {bytes({0x1B, 0x29}), '}'},
      {bytes({0x1B, 0x2F}), '\\'}, {bytes({0x1B, 0x3C}), '['}, {bytes({0x1B, 0x3D}), '~'},
      {bytes({0x1B, 0x3E}), ']'}, {bytes({0x1B, 0x40}), '|'},
      // Other second codes give the default-table character: page break, euro sign.
      {bytes({0x1B, 0x0A}), '\n'}, {bytes({0x1B, 0x65}), 'e'}, {bytes({0x1B, 0x1B}), ' '},
  };
  for (const GsmCase& c : cases) {
    EXPECT_EQ(toIso(c.gsm), std::string(1, static_cast<char>(c.iso))) << "GSM " << testing::PrintToString(c.gsm);
  }
}

TEST_F(Charset, TrailingEscapeGivesAtSign) {
  use("3gpp");
  // The escape has no second code to look up here. The result is the character that code 0x00
  // stands for, and the end of the text is still respected.
  EXPECT_EQ(toIso("ab" + bytes({0x1B})), "ab@");
}

TEST_F(Charset, ExamplesBothWays) {
  use("3gpp");
  // The result counts codes and not characters: "x[y" has three characters but returns 4, because
  // the bracket takes two codes.
  int n = 0;
  EXPECT_EQ(to7("a@b", &n), bytes({0x61, 0x00, 0x62}));
  EXPECT_EQ(n, 3);
  EXPECT_EQ(toIso(bytes({0x61, 0x00, 0x62})), "a@b");
  EXPECT_EQ(to7("x[y", &n), bytes({0x78, 0x1B, 0x3C, 0x79}));
  EXPECT_EQ(n, 4);
  EXPECT_EQ(toIso(bytes({0x78, 0x1B, 0x3C, 0x79})), "x[y");
  // The alphabet has no grave accent, so it is sent as an apostrophe, which then decodes as an
  // apostrophe. The accent is lost for good.
  EXPECT_EQ(to7("`"), "'");
  EXPECT_EQ(toIso("'"), "'");
}

// Every ISO-8859-1 character comes back as itself, or as the one character
// the alphabet shares with it, or as a space when the alphabet lacks it.
TEST_F(Charset, EveryIsoCharacterRoundTrips) {
  use("3gpp");
  for (int c = 1; c < 256; ++c) {
    const std::string iso(1, static_cast<char>(c));
    const std::string back = toIso(to7(iso));
    std::string expected = iso;
    // Both 0xC7 and 0xE7 are encoded as 09, and 09 decodes to 0xC7, so the small letter returns as
    // the capital.
    if (c == 0xE7) {
      expected = "\xC7";  // ç is sent as Ç
    } else if (c == 0xA6) {
      expected = "|";  // ¦ shares the pair of |
    } else if (c == '`') {
      expected = "'";
    }
    // A difference is accepted if the character came back as one space, as the tab 0x09 does.
    // Which characters may turn into a space is pinned down by GsmTableFromIso, so a change to the
    // table has to be checked there as well.
    if (back != expected) {
      EXPECT_EQ(back, " ") << "ISO 0x" << std::hex << c;
    }
  }
}

TEST_F(Charset, PlainAsciiCode) {
  // The setting is compared exactly: other case, a trailing space or an unknown word all select
  // plain ASCII.
  for (const char* setting : {"pccp437", "3GPP", "3gpp ", "other"}) {
    use(setting);
    // In this code the brackets, "@" and "~" keep their ASCII values and no escape pairs arise, so
    // the length stays the same. The accented letter, the tab, 0x7F and 0x80 each become one
    // space, while line feed and carriage return are kept.
    EXPECT_EQ(to7("caf\xE9 @[x]\n\r\tA\x7F\x80~"), "caf  @[x]\n\r A  ~") << setting;
    // 0x1B has no escape meaning here: it turns into a space and the following 0x3C stays "<",
    // where the other code would join the two into "[".
    EXPECT_EQ(toIso(bytes({0x00, 0x1B, 0x3C}) + "ok\n\r\t\x80"), "  <ok\n\r  ") << setting;
  }
}

// The same process sees the result change after each rewrite of the file, so the setting has to be
// read anew on each call and not kept from the first one.
TEST(SevenBitSetting, ReadFromApiConfDefaultPlainAscii) {
  testroot::SandboxRoot root;
  EXPECT_EQ(read_sevenbit_charset(), SevenBitCode::pccp437);  // no api.conf
  root.write("/var/config/api.conf", "pdu-status=1\n");
  EXPECT_EQ(read_sevenbit_charset(), SevenBitCode::pccp437);  // no key
  root.write("/var/config/api.conf", "pdu-status=1\nsevenbit-charset=3gpp\n");
  EXPECT_EQ(read_sevenbit_charset(), SevenBitCode::gsm);
  root.write("/var/config/api.conf", "sevenbit-charset=3gpp \n");
  EXPECT_EQ(read_sevenbit_charset(), SevenBitCode::pccp437);  // exactly "3gpp"
}

TEST_F(Charset, EmptyTextGivesZero) {
  use("3gpp");
  // The buffer starts with visible characters, so the checks prove that a terminator is written
  // even when there is nothing to convert.
  char out[4] = "zz";
  EXPECT_EQ(convert_ISO_to_7bit("", 0, out, sizeof out, code_), 0);
  EXPECT_EQ(out[0], '\0');
  convert_7bit_to_ISO("", 0, out, code_);
  EXPECT_EQ(out[0], '\0');
}

// The output needs one byte more than the converted text.
TEST_F(Charset, OutputBufferLimits) {
  use("3gpp");
  struct Case {
    const char* text;
    int size;
    int result;
  };
  // The room needed is counted in codes: "x[y" makes four codes and needs size 5, and "[" alone
  // needs 3. The empty text still needs one byte for its terminator, so size 0 fails.
  const std::vector<Case> cases = {
      {"abc", 4, 3}, {"abc", 3, -1}, {"x[y", 5, 4}, {"x[y", 4, -1},
      {"[", 3, 2}, {"[", 2, -1}, {"a", 1, -1}, {"", 1, 0}, {"", 0, -1},
  };
  for (const Case& c : cases) {
    // The real buffer has 8 bytes whatever size is announced. That leaves readable bytes behind
    // the announced end, where the loop below can look for stray writes, also after a call that
    // failed.
    std::vector<char> out(8, 'X');
    EXPECT_EQ(convert_ISO_to_7bit(c.text, static_cast<int>(std::strlen(c.text)), out.data(), c.size, code_),
              c.result)
        << c.text << " in " << c.size;
    for (size_t i = static_cast<size_t>(c.size); i < out.size(); ++i) EXPECT_EQ(out[i], 'X') << "written past size";
  }
}

TEST_F(Charset, TraceLinesGoToStandardError) {
  use("3gpp");
  // GoogleTest allows one capture of standard error at a time, so each capture has to be collected
  // before the next one begins.
  testing::internal::CaptureStderr();
  to7("x[");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("debug: common/encoding: "), std::string::npos) << err;
  // The buffer size in the trace is the one to7 works out: twice two characters plus one gives 5.
  EXPECT_NE(err.find(": convert_ISO_to_7bit: converting ISO to 7 bit. sms text: [x[], iso size: 2, 7 bit buffer size: 5\n"),
            std::string::npos) << err;
  // The two indexes drift apart: "x" takes position 0 and the escape position 1, so the second
  // code of iso[1] lands at pcc[2].
  EXPECT_NE(err.find(": convert_ISO_to_7bit: Escaped special character iso[1]:[5b] to 1B + pcc[2]:[3c]\n"),
            std::string::npos) << err;

  testing::internal::CaptureStderr();
  toIso(bytes({0x1B, 0x3C}));
  const std::string back = testing::internal::GetCapturedStderr();
  // The index names the code after the escape, so the pair at positions 0 and 1 is reported as
  // pcc[1].
  EXPECT_NE(back.find(": convert_7bit_to_ISO: Escaped pcc[1]: 1b 3c to ISO: 5b\n"), std::string::npos) << back;

  testing::internal::CaptureStderr();
  char small[2];
  // Both codes would fit into two bytes but the terminator would not, so the reported position 2
  // equals the size 2.
  EXPECT_EQ(convert_ISO_to_7bit("ab", 2, small, 2, code_), -1);
  const std::string over = testing::internal::GetCapturedStderr();
  EXPECT_NE(over.find("Error! 7 bit buffer overflow. pcc_pos: 2, 7 bit buffer size: 2\n"), std::string::npos) << over;
}

// ---- septets ---------------------------------------------------------------

std::string pack(const std::string& codes, int offset, int size = 400) {
  // A size of zero or less still gets one real byte, since a negative number cast to size_t would
  // ask for a huge vector. The function under test receives the size unchanged.
  std::vector<char> out(static_cast<size_t>(size > 0 ? size : 1), 'X');
  const int r = pack_septets(codes.data(), static_cast<int>(codes.size()), offset, out.data(), size);
  return r < 0 ? "<fail>" : std::string(out.data());
}

// Codes fill the octets from the lowest bit up. For "Hi", 0x48 takes the lowest bit of 0x69 as its
// top bit and becomes c8, and the remaining 0x69 >> 1 gives 34. An offset of 1 moves everything up
// one bit, so 0x41 becomes 82. The input is taken as ready codes: "@" counts as 0x40 here and is
// not translated to 0x00.
TEST(Septets, PackExamples) {
  struct Case {
    std::string codes;
    int offset;
    std::string hex;
  };
  const std::vector<Case> cases = {
      {"hellohello", 0, "e8329bfd4697d9ec37"},
      {"hellohello", 1, "d06536fb8d2eb3d96f"},
      {"A", 0, "41"},
      {"A", 1, "82"},
      {"Hi", 0, "c834"},
      {"How are you?", 0, "c8f71d14969741f977fd07"},
      {"12345678", 0, "31d98c56b3dd70"},  // 8 septets: 7 octets
      {"1234567", 0, "31d98c56b3dd00"},   // 7 septets: 7 octets, the last holding one bit
      {std::string("@\x1b<", 3), 0, "c00d0f"},
  };
  for (const Case& c : cases) EXPECT_EQ(pack(c.codes, c.offset), c.hex) << c.codes << " offset " << c.offset;
}

TEST(Septets, PackLimits) {
  EXPECT_EQ(pack("abc", 0, 7), "61f118");
  // Three septets fill three octets, which is six digits, so size 6 lacks just the byte for the
  // terminator.
  EXPECT_EQ(pack("abc", 0, 6), "<fail>");  // twice the count plus 1
  char out[8];
  // With count 0 the length is found by looking for the terminator, so a text that contains code
  // 0x00 needs an explicit count.
  EXPECT_EQ(pack_septets("hey", 0, 0, out, sizeof out), 0);  // count 0: the text length
  EXPECT_STREQ(out, "e8721e");
  // An offset of 8 would be a whole octet and is refused.
  EXPECT_EQ(pack("abc", 8), "<fail>");
}

// Allocates exactly the announced size, so size must not be negative. The text is returned and the
// raw result goes out through the pointer, which keeps a failure distinct from an empty text.
std::string unpack(const std::string& hex, int count, int offset, int size, int* result) {
  std::vector<char> out(static_cast<size_t>(size), 'X');
  *result = unpack_septets(hex.c_str(), count, offset, out.data(), size);
  return *result < 0 ? "" : std::string(out.data(), static_cast<size_t>(*result));
}

// Nine octets hold 72 bits, enough for ten septets but not for the 77 bits of eleven, so count 11
// fails. With count 0 the number of septets follows from the text, and the room demanded follows
// from its digits: 18 digits need size 19, although ten characters come out. An explicit count
// needs just count plus 1.
TEST(Septets, UnpackExamples) {
  struct Case {
    std::string hex;
    int count, offset, size, result;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"e8329bfd4697d9ec37", 10, 0, 11, 10, "hellohello"},
      {"E8329BFD4697D9EC37", 10, 0, 11, 10, "hellohello"},
      {"e8329bfd4697d9ec37", 11, 0, 12, -1, ""},    // the text ends first
      {"e8329bfd4697d9ec37", 10, 0, 10, -1, ""},    // no room for the terminator
      {"e8329bfd4697d9ec37", 0, 0, 19, 10, "hellohello"},  // to the end of the text
      {"e8329bfd4697d9ec37", 0, 0, 18, -1, ""},
      {"d06536fb8d2eb3d96f", 10, 1, 11, 10, "hellohello"},
      {"82", 1, 1, 2, 1, "A"},
      {"c834", 2, 0, 3, 2, "Hi"},
      {"c834f", 2, 0, 3, 2, "Hi"},                  // a lone last digit is no octet
      {"", 1, 0, 2, -1, ""},
      {"", 0, 0, 1, 0, ""},
  };
  for (const Case& c : cases) {
    int r = 0;
    const std::string text = unpack(c.hex, c.count, c.offset, c.size, &r);
    EXPECT_EQ(r, c.result) << c.hex << " count " << c.count;
    EXPECT_EQ(text, c.text) << c.hex << " count " << c.count;
  }
}

TEST(Septets, PackThenUnpackEveryLengthAndOffset) {
  std::string codes;
  // Since 37 is odd, the first 128 values are all different and cover each 7-bit code once, zero
  // included. The sequence starts 11, 48, 85, 122, and then 159 wraps to 31.
  for (int i = 0; i < 160; ++i) codes += static_cast<char>((i * 37 + 11) & 0x7F);
  for (int offset = 0; offset <= 1; ++offset) {
    for (int n = 1; n <= 160; ++n) {
      const std::string part = codes.substr(0, static_cast<size_t>(n));
      const std::string hex = pack(part, offset);
      // The bit count is rounded up to whole octets, two digits each. Eight septets take 56 bits,
      // 7 octets, at offset 0, but 57 bits, 8 octets, at offset 1. The assertion stops the test,
      // as unpacking text of a wrong length would tell nothing more.
      ASSERT_EQ(hex.size(), static_cast<size_t>(2 * ((7 * n + offset + 7) / 8))) << n;
      int r = 0;
      // Passing n + 1 gives the smallest buffer that is accepted, so the round trip checks that
      // limit too. The explicit count matters, because a last octet may hold spare bits that are
      // no septet.
      EXPECT_EQ(unpack(hex, n, offset, n + 1, &r), part) << n << " offset " << offset;
    }
  }
}

// ---- hexadecimal helpers -----------------------------------------------------

TEST(Hex, DigitAndPairValues) {
  const std::vector<std::pair<char, int>> digits = {
      {'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'g', 0}, {'G', 0}, {' ', 0}, {'\0', 0}};
  // A character that is no hexadecimal digit counts as 0 and raises no error, so a caller cannot
  // tell it from a real "0".
  for (auto [c, v] : digits) EXPECT_EQ(hex_digit_value(c), v) << c;
  // The bad second digit contributes 0 while the first keeps its weight. A text with fewer than
  // two characters gives 0 as a whole, so "A" is not read as 0x0A or 0xA0.
  EXPECT_EQ(hex_pair_value("4G"), 0x40);
  EXPECT_EQ(hex_pair_value("ff"), 0xFF);
  EXPECT_EQ(hex_pair_value("C834"), 0xC8);
  EXPECT_EQ(hex_pair_value("A"), 0);
  EXPECT_EQ(hex_pair_value(""), 0);
  EXPECT_EQ(hex_pair_value(nullptr), 0);
}

TEST(Hex, ToBytes) {
  char out[8];
  EXPECT_EQ(hex_to_bytes("48690a", 6, out, sizeof out), 3);
  // Four bytes are compared although three were converted, which checks the terminator behind the
  // data.
  EXPECT_EQ(std::string(out, 4), std::string("Hi\n\0", 4));
  EXPECT_EQ(hex_to_bytes("48690", 5, out, sizeof out), 2);      // length / 2
  EXPECT_EQ(hex_to_bytes("4869", 0, out, sizeof out), -1);      // nothing to convert
  EXPECT_EQ(hex_to_bytes("4869", 1, out, sizeof out), -1);
  EXPECT_EQ(hex_to_bytes("4869", 4, out, 2), -1);               // needs room for a terminator
  EXPECT_EQ(hex_to_bytes("4869", 4, out, 3), 2);
  // The announced length is checked against the text itself, so the conversion does not run past
  // the terminator of a shorter text.
  EXPECT_EQ(hex_to_bytes("48", 4, out, sizeof out), -1);        // text shorter than its length
}

// Success is reported as 0 and not as a count, unlike hex_to_bytes. Two digits per byte and the
// terminator are needed, so four bytes take 9; with no data, one byte is enough and receives the
// empty string.
TEST(Hex, FromBytes) {
  const unsigned char data[] = {0x00, 0x7F, 0xAB, 0xFF};
  char out[9];
  EXPECT_EQ(bytes_to_hex(data, 4, out, sizeof out), 0);
  EXPECT_STREQ(out, "007fabff");
  EXPECT_EQ(bytes_to_hex(data, 4, out, 8), -1);
  EXPECT_EQ(bytes_to_hex(data, 0, out, 1), 0);
  EXPECT_STREQ(out, "");
}

}  // namespace
