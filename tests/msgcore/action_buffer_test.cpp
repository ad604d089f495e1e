// The action buffer the message processor reads, built from a received-message
// datagram of mdmlink.
#include "msgcore/server/smsg_record.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ActionBuffer, Layout) {
  const wire::ReceivedFields f = wire::split_received("SMSG3^|^+4917^|^26/12/20^|^10:11:12^|^TRIGGERSMS go^|^2^|^");
  char b[kActionBufferSize];
  build_action_buffer(f, b);
  // Byte 0 takes the digit that follows SMSG and byte 1 takes the field after the text; both are
  // stored as characters, not as numbers.
  EXPECT_EQ(b[0], '3');
  EXPECT_EQ(b[1], '2');
  EXPECT_STREQ(b + 2, "+4917");
  EXPECT_STREQ(b + 52, "TRIGGERSMS go");
}

TEST(ActionBuffer, CutsLongFieldsAndKeepsATerminator) {
  std::string sender(80, '1');
  std::string text(500, 'x');
  const wire::ReceivedFields f = wire::split_received("SMSG0^|^" + sender + "^|^d^|^t^|^" + text + "^|^0^|^");
  char b[kActionBufferSize];
  build_action_buffer(f, b);
  // An 80-character sender fills bytes 2 to 51 completely, leaving no terminator before the text
  // at 52, so the comparison goes by length.
  EXPECT_EQ(std::string(b + 2, 50), std::string(50, '1'));
  EXPECT_EQ(std::string(b + 52), std::string(kActionBufferSize - 53, 'x'));
  EXPECT_EQ(b[kActionBufferSize - 1], '\0');
}

}  // namespace
