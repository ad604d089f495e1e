// Inbox and outbox from the stand-ins' records.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "tools/web/charset.h"
#include "tools/web/mailbox.h"

namespace {

std::string u32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

TEST(Mailbox, ReceivedMessagesKeepSeparatorsInTheirText) {
  // The first text contains "^|^" itself, so it must be read as whatever lies between the fourth
  // separator and the coding at the end. In the record a backslash is doubled and control bytes
  // are escaped.
  std::string record =
      "1700000000.250 42 listening /var/run/INBOXSQL_SMS\n"
      "1700000001.500 42 message SMSG0^|^+4917012345^|^26/03/05^|^12:34:56^|^a^|^b \\\\ \\x01\\r\\n^|^0^|^\n"
      "1700000002.000 42 record type=4 value=1\n"
      "1700000003.000 42 message SMSG0^|^555^|^26/03/05^|^12:35:00^|^00480069^|^2^|^\n"
      "1700000004.000 42 message not a message\n";
  auto inbox = web::parse_inbox_record(record);
  ASSERT_EQ(inbox.size(), 2u);
  EXPECT_DOUBLE_EQ(inbox[0].logged, 1700000001.5);
  EXPECT_EQ(inbox[0].sender, "+4917012345");
  EXPECT_EQ(inbox[0].date, "26/03/05");
  EXPECT_EQ(inbox[0].time, "12:34:56");
  EXPECT_EQ(inbox[0].text, "a^|^b \\ \x01\r\n");
  EXPECT_EQ(inbox[0].coding, 0);
  // With coding 2 the text stays hexadecimal; turning 00480069 into "Hi" is left to the caller.
  EXPECT_EQ(inbox[1].text, "00480069");
  EXPECT_EQ(inbox[1].coding, 2);
}

TEST(Mailbox, OutboxRecordsAreReadFromTheirHexContent) {
  std::string recipients = ",5551234,Friends";
  // The file has 53 bytes: four length words and the 16, 8 and 5 bytes of text make 45 with the
  // recipients' length, less one word, plus the three plain numbers.
  std::string file = u32(static_cast<uint32_t>(recipients.size())) + recipients + u32(0) + u32(2) + u32(17) +
                     u32(8) + "00480069" + u32(5) + "admin";
  std::string record = "1700000005.000 7 add /var/tmp/abc size=" + std::to_string(file.size()) +
                       " content=" + web::to_hex(file) + "\n" + "1700000006.000 7 add /var/tmp/gone missing\n" +
                       "1700000007.000 7 add /var/tmp/cut size=3 content=010203\n";
  auto outbox = web::parse_outbox_record(record);
  // A file that was missing gives no entry, and neither does one of 3 bytes, too short for even
  // the first length.
  ASSERT_EQ(outbox.size(), 1u);
  EXPECT_EQ(outbox[0].recipients, recipients);
  EXPECT_EQ(outbox[0].encoding, 2);
  EXPECT_EQ(outbox[0].job_id, 17u);
  EXPECT_EQ(outbox[0].text, "00480069");
  EXPECT_EQ(outbox[0].user, "admin");
}

}  // namespace
