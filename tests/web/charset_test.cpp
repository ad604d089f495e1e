// Browser text (UTF-8) to the gateway's Latin-1 and UCS2 hexadecimal text, and back.
#include <gtest/gtest.h>

#include "tools/web/charset.h"

namespace {

TEST(Charset, Latin1BothWaysAndWhatItLacks) {
  std::string latin1;
  ASSERT_TRUE(web::utf8_to_latin1("Jos\xC3\xA9 \xC3\xBF", &latin1));
  EXPECT_EQ(latin1, "Jos\xE9 \xFF");
  EXPECT_EQ(web::latin1_to_utf8(latin1), "Jos\xC3\xA9 \xC3\xBF");
  const char* refused[] = {"\xE2\x82\xAC",      // the euro sign is not in Latin-1
                           "\xC3",              // cut short
                           "\xC0\xAF",          // over-long
                           "\xED\xA0\x80",      // a surrogate
                           "\xFF"};
  for (const char* r : refused) EXPECT_FALSE(web::utf8_to_latin1(r, &latin1)) << r;
}

TEST(Charset, Ucs2HexadecimalText) {
  std::string hex, back;
  ASSERT_TRUE(web::utf8_to_ucs2_hex("A\xE2\x82\xAC\xF0\x9F\x98\x80", &hex));  // A, euro, an emoji
  EXPECT_EQ(hex, "004120acd83dde00");
  ASSERT_TRUE(web::ucs2_hex_to_utf8(hex, &back));
  EXPECT_EQ(back, "A\xE2\x82\xAC\xF0\x9F\x98\x80");
  ASSERT_TRUE(web::ucs2_hex_to_utf8("0048006F", &back));
  EXPECT_EQ(back, "Ho");
  EXPECT_FALSE(web::ucs2_hex_to_utf8("004", &back));
  EXPECT_FALSE(web::ucs2_hex_to_utf8("00zz", &back));
  ASSERT_TRUE(web::utf8_to_hex_list("Hi\xE2\x82\xAC", &hex));
  EXPECT_EQ(hex, "48;69;20ac");
}

TEST(Charset, Hex) {
  std::string bytes;
  EXPECT_EQ(web::to_hex(std::string("\x00\xAB^", 3)), "00ab5e");
  ASSERT_TRUE(web::from_hex("00ab5e", &bytes));
  EXPECT_EQ(bytes, std::string("\x00\xAB^", 3));
  EXPECT_FALSE(web::from_hex("0g", &bytes));
  EXPECT_FALSE(web::from_hex("abc", &bytes));
}

}  // namespace
