// Received-message datagrams of mdmlink and the action buffer built from them.
#include "msgcore/server/smsg_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* datagram;
  const char* sender;
  const char* date;
  const char* time;
  const char* text;
  const char* coding;
};

TEST(SmsgRecord, Fields) {
  const Case cases[] = {
      {"SMSG0^|^+15551234^|^26/12/20^|^10:11:12^|^hello^|^0^|^", "+15551234", "26/12/20", "10:11:12",
       "hello", "0"},
      // A lone '^' or '|' stays in the text; the coding is still the last field.
      {"SMSG0^|^+1^|^d^|^t^|^a^b|c^|^2^|^", "+1", "d", "t", "a^b|c", "2"},
      // A text holding the separator itself is kept whole.
      {"SMSG0^|^+1^|^d^|^t^|^x^|^y^|^1^|^", "+1", "d", "t", "x^|^y", "1"},
      {"SMSG0^|^+1^|^d^|^t^|^^|^0^|^", "+1", "d", "t", "", "0"},
      // Without the closing separator.
      {"SMSG0^|^+1^|^d^|^t^|^hi^|^0", "+1", "d", "t", "hi", "0"},
      // Too few fields: what is there is taken, the rest is empty.
      {"SMSG0^|^+1^|^", "+1", "", "", "", ""},
      {"SMSG", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SmsgFields f = split_smsg(c.datagram);
    EXPECT_EQ(f.sender, c.sender) << c.datagram;
    EXPECT_EQ(f.date, c.date) << c.datagram;
    EXPECT_EQ(f.time, c.time) << c.datagram;
    EXPECT_EQ(f.text, c.text) << c.datagram;
    EXPECT_EQ(f.coding, c.coding) << c.datagram;
  }
}

TEST(SmsgRecord, ActionBufferLayout) {
  SmsgFields f = split_smsg("SMSG3^|^+4917^|^26/12/20^|^10:11:12^|^TRIGGERSMS go^|^2^|^");
  char b[kActionBufferSize];
  build_action_buffer(f, b);
  EXPECT_EQ(b[0], '3');
  EXPECT_EQ(b[1], '2');
  EXPECT_STREQ(b + 2, "+4917");
  EXPECT_STREQ(b + 52, "TRIGGERSMS go");
}

TEST(SmsgRecord, ActionBufferCutsLongFieldsAndKeepsATerminator) {
  std::string sender(80, '1');
  std::string text(500, 'x');
  SmsgFields f = split_smsg("SMSG0^|^" + sender + "^|^d^|^t^|^" + text + "^|^0^|^");
  char b[kActionBufferSize];
  build_action_buffer(f, b);
  EXPECT_EQ(std::string(b + 2, 50), std::string(50, '1'));
  EXPECT_EQ(std::string(b + 52), std::string(kActionBufferSize - 53, 'x'));
  EXPECT_EQ(b[kActionBufferSize - 1], '\0');
}

}  // namespace
