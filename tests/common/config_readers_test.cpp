// Readers of single values: read_config_value (key=value) and
// read_config_field (key token, one separator, the rest of the line).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/logging.h"
#include "tests/common/sandbox_root.h"

namespace {

// The tests hand this same path to box.write and to the reader, so both have to resolve it below
// the sandbox root for a lookup to find the text just written.
constexpr const char* kFile = "/var/config/api.conf";

// A match needs the key at the very start of a line with "=" right after it, and the first match
// wins. The value is the rest of the line without its line feed, so spaces and a carriage return
// stay in it. The length limit counts the whole line: "k=" plus 252 characters makes 254 and is
// read, with or without a line feed, while "k=" plus 300 is skipped.
TEST(ReadConfigValue, MatchesTheKeyImmediatelyFollowedByEquals) {
  testroot::SandboxRoot box;
  struct Case {
    std::string content;
    const char* key;
    int rc;
    std::string value;  // "untouched" when nothing is found
  } cases[] = {
      {"pdu-status=1\n", "pdu-status", 1, "1"},
      {"pdu-status-x=1\n", "pdu-status", -1, "untouched"},
      {"pdu-statusx=1\npdu-status=2\n", "pdu-status", 1, "2"},
      {"pdu-status =1\n", "pdu-status", -1, "untouched"},
      {" pdu-status=1\n", "pdu-status", -1, "untouched"},
      {"pdu-status= 1 \n", "pdu-status", 1, " 1 "},
      {"pdu-status=1\r\n", "pdu-status", 1, "1\r"},
      {"pdu-status=1\npdu-status=2\n", "pdu-status", 1, "1"},
      {"pdu-status=\n", "pdu-status", 1, ""},
      {"a=b=c\n", "a", 1, "b=c"},
      {"other=1\nstatus=enable", "status", 1, "enable"},  // last line without a line feed
      {"", "status", -1, "untouched"},
      // A line of more than 254 characters is one line, skipped whole: no
      // piece of it passes for a line of its own.
      {std::string(254, '#') + "pdu-status=enable\npdu-status=disable\n", "pdu-status", 1,
       "disable"},
      {"k=" + std::string(300, 'v') + "\n", "k", -1, "untouched"},
      {"k=" + std::string(252, 'v') + "\nk=2\n", "k", 1, std::string(252, 'v')},
      {"k=" + std::string(252, 'v'), "k", 1, std::string(252, 'v')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 40));
    // Each write has to replace the previous content: the second row expects -1, although the
    // first row's text held the key.
    box.write(kFile, c.content);
    // The reader is given no buffer size, so the caller must bring enough room. The longest value
    // here has 252 characters and needs 253 bytes with its terminator.
    char value[256];
    // The preset text shows whether a failed lookup leaves the caller's buffer alone, so a default
    // stored there beforehand survives a -1.
    std::strcpy(value, "untouched");
    EXPECT_EQ(read_config_value(kFile, c.key, value), c.rc);
    EXPECT_EQ(std::string(value), c.value);
  }
}

TEST(ReadConfigValue, MissingFileOrArgumentGivesMinusOne) {
  testroot::SandboxRoot box;
  char value[256] = "untouched";
  EXPECT_EQ(read_config_value("/var/config/none", "status", value), -1);
  EXPECT_STREQ(value, "untouched");
  EXPECT_EQ(read_config_value(nullptr, "status", value), -1);
  EXPECT_EQ(read_config_value(kFile, nullptr, value), -1);
  EXPECT_EQ(read_config_value(kFile, "status", nullptr), -1);
}

TEST(ReadConfigValue, ReadsBelowTheSandboxRoot) {
  testroot::SandboxRoot box;
  box.write("/var/config/http_server_conf", "status=enable\n");
  char value[256] = "";
  EXPECT_EQ(read_config_value("/var/config/http_server_conf", "status", value), 1);
  EXPECT_STREQ(value, "enable");
}

// Blanks and "=" before the key are skipped, then the key must end at a separator, so "sigValX"
// does not match. Just one separator is consumed: "sigVal = 23" therefore yields "= 23". A key
// with nothing after its separator does not count as found, and the search goes on to later lines.
// A value too long for the buffer is cut and still returns 0: size 4 keeps "123" of "123456", and
// size 1 leaves an empty string.
TEST(ReadConfigField, TakesTheRestAfterOneSeparator) {
  testroot::SandboxRoot box;
  struct Case {
    std::string content;
    const char* key;
    int size;
    int rc;
    std::string value;
  } cases[] = {
      {"sigVal=23\n", "sigVal", 16, 0, "23"},
      {"sigVal 23\n", "sigVal", 16, 0, "23"},
      {"sigVal\t23\n", "sigVal", 16, 0, "23"},
      {"sigVal = 23\n", "sigVal", 16, 0, "= 23"},
      {"sigVal\nsigVal=\nsigVal=5\n", "sigVal", 16, 0, "5"},  // key alone, key and "=": skipped
      {"sigVal \n", "sigVal", 16, -3, "untouched"},
      {"  sigVal=1\n", "sigVal", 16, 0, "1"},
      {"==sigVal=1\n", "sigVal", 16, 0, "1"},
      {"sigValX=1\n", "sigVal", 16, -3, "untouched"},
      {"send_rate=2\nsigVal=17\n", "sigVal", 16, 0, "17"},
      {"sigVal=23\r\n", "sigVal", 16, 0, "23\r"},
      {"sigVal=a b=c\n", "sigVal", 16, 0, "a b=c"},
      {"sigVal=last", "sigVal", 16, 0, "last"},
      {"smsCount=12\n", "smsCount", 4, 0, "12"},
      {"smsCount=123456\n", "smsCount", 4, 0, "123"},
      {"smsCount=123456\n", "smsCount", 1, 0, ""},
      {"\n   \n===\n", "sigVal", 16, -3, "untouched"},
      // An over-long line is skipped whole, its tail is not a line.
      {std::string(1023, '#') + "sigVal=9\nsigVal=4\n", "sigVal", 16, 0, "4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    box.write("/var/run/sms_stats_modem0", c.content);
    char value[32];
    std::strcpy(value, "untouched");
    // The size passed on is the row's, not that of the 32-byte array, which lets small limits be
    // tried while "untouched" still fits.
    EXPECT_EQ(read_config_field("/var/run/sms_stats_modem0", c.key, value, c.size), c.rc);
    EXPECT_EQ(std::string(value), c.value);
  }
}

TEST(ReadConfigField, ArgumentsAndMissingFile) {
  testroot::SandboxRoot box;
  // The file exists and holds the key, so a -1 below comes from the bad argument. The codes are
  // distinct: -1 for an argument, -2 for a file that is not there, and -3, in the test above, for
  // a key that is not found.
  box.write("/var/run/sms_stats_modem0", "sigVal=23\n");
  const char* f = "/var/run/sms_stats_modem0";
  char value[16];
  EXPECT_EQ(read_config_field(nullptr, "sigVal", value, 16), -1);
  EXPECT_EQ(read_config_field(f, nullptr, value, 16), -1);
  EXPECT_EQ(read_config_field(f, "sigVal", nullptr, 16), -1);
  EXPECT_EQ(read_config_field(f, "sigVal", value, 0), -1);
  EXPECT_EQ(read_config_field(f, "sigVal", value, -4), -1);
  EXPECT_EQ(read_config_field("/var/run/sms_stats_modem7", "sigVal", value, 16), -2);
}

}  // namespace
