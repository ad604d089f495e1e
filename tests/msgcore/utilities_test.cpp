// Job status records, unit ids, outbox completion, trigger counters and the
// small text helpers.
#include "msgcore/jobs/utilities.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/logging.h"
#include "common/platform.h"
#include "msgcore/core/sockets.h"
#include "msgcore/core/state.h"
#include "tests/support/harness.h"

namespace {

// Checks the binary files that job handling keeps, byte offset by byte offset, and then the text
// helpers. A status change finds its 72-byte record from the distance between its id and the first
// id in the file; it also takes the pending report values from g_srv, and for some statuses
// appends unit ids to a second file. Outbox completion patches a status word in a record and
// announces the file over a local datagram socket. The fixture resets g_srv around each test
// because these functions pass values through it.
std::string u32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
uint32_t u32_at(const std::string& s, size_t at) {
  // Copies the bytes because a string offset need not be aligned for a direct read; the caller
  // must make sure that 4 bytes exist there.
  uint32_t v = 0;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
uint16_t u16_at(const std::string& s, size_t at) {
  uint16_t v = 0;
  std::memcpy(&v, s.data() + at, 2);
  return v;
}

class StatusRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.apply_to_this_process();
    logger_reset_for_tests();
    g_srv = ServerState{};
  }
  void TearDown() override {
    // The descriptor must be closed before the reset below overwrites its number.
    if (g_srv.sql_sockfd >= 0) ::close(g_srv.sql_sockfd);
    g_srv = ServerState{};
  }
  // Header word, then records for the ids first..first+count-1 holding 0xEE.
  void make_stat_file(uint32_t first, int count) {
    std::string s = u32(0x12345678);
    // A record is 4 bytes of id and 68 of filler. The filler is not zero, so bytes that a status
    // change fails to clear show up.
    for (int k = 0; k < count; ++k) s += u32(first + static_cast<uint32_t>(k)) + std::string(68, '\xEE');
    box_.write_file(kApiStatFile, s);
  }
  std::string stat_file() const { return box_.read_file(kApiStatFile); }
  // Record k starts behind the 4-byte header at 4 + 72 * k, so record 1 covers bytes 76 to 147.
  std::string record(int k) const { return stat_file().substr(4 + 72 * static_cast<size_t>(k), 72); }

  harness::Sandbox box_;
};

TEST_F(StatusRecordTest, RewritesOnlyTheRecordOfItsId) {
  make_stat_file(100, 3);
  const std::string before = stat_file();
  // 101 is one past the first id 100, so the second record is rewritten and the bytes before 76
  // and from 148 on must stay.
  EXPECT_EQ(api_change_status(101, 2), 1);
  const std::string after = stat_file();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(0, 76), before.substr(0, 76));
  EXPECT_EQ(after.substr(148), before.substr(148));
  const std::string r = record(1);
  EXPECT_EQ(u32_at(r, 0), 101u);
  // The status sits above the low six bits of its 16-bit word: 2 is stored as 128.
  EXPECT_EQ(u16_at(r, 4), 2u << 6);
  EXPECT_EQ(u16_at(r, 6), 0u);
  time_t now = platform::now_s();
  struct tm t;
  localtime_r(&now, &t);
  // The local time starts at byte 8 as 32-bit words in the order of struct tm, which makes the
  // year the sixth. The seconds could tick over between the write and this check, so they are not
  // compared.
  EXPECT_EQ(u32_at(r, 8 + 4 * 5), static_cast<uint32_t>(t.tm_year));
  EXPECT_EQ(r.substr(48), std::string(24, '\0'));

  // Below the first id, or without any record, or without the file: nothing.
  EXPECT_EQ(api_change_status(99, 2), 0);
  EXPECT_EQ(stat_file(), after);
  box_.write_file(kApiStatFile, u32(0));
  EXPECT_EQ(api_change_status(5, 2), 0);
  platform::unlink(kApiStatFile);
  EXPECT_EQ(api_change_status(5, 2), 0);
  EXPECT_FALSE(box_.exists(kApiStatFile));
}

TEST_F(StatusRecordTest, AnIdPastTheEndExtendsTheFile) {
  make_stat_file(100, 1);
  // Id 103 is index 3, so the file grows from one record to four, 292 bytes with the header.
  // Shifted by six, 606 becomes 38784 and still fits 16 bits.
  EXPECT_EQ(api_change_status(103, 606), 1);
  EXPECT_EQ(stat_file().size(), 4u + 72 * 4);
  EXPECT_EQ(u16_at(record(3), 4), 606u << 6);
}

TEST_F(StatusRecordTest, AddressReportFieldsAndTheirClearing) {
  make_stat_file(100, 1);
  g_srv.lb_report_mode = 0;
  g_srv.lb_report_ip = inet_addr("10.1.2.3");
  g_srv.lb_report_value = 13;
  g_srv.lb_report_count = 4;
  ASSERT_EQ(api_change_status(100, 6), 1);
  std::string r = record(0);
  EXPECT_EQ(u32_at(r, 52), inet_addr("10.1.2.3"));
  EXPECT_EQ(static_cast<unsigned char>(r[56]), 5u << 5);  // 13 = binary 1101: low bits 101
  EXPECT_EQ(u32_at(r, 60), 4u);
  // The mode goes back to -1 once the report is written, so the next status does not repeat it.
  EXPECT_EQ(g_srv.lb_report_mode, -1);
  // A new status clears every field it does not set.
  ASSERT_EQ(api_change_status(100, 0), 1);
  r = record(0);
  EXPECT_EQ(u16_at(r, 4), 0u);
  EXPECT_EQ(r.substr(52), std::string(20, '\0'));
}

TEST_F(StatusRecordTest, UnitIdsAreAppendedAndCounted) {
  make_stat_file(100, 1);
  // An earlier entry, so that the first index is not 0.
  box_.write_file(kSlaveMsgIdFile, u32(0) + u32(1) + std::string(12, '\x01'));
  // The number after the colon is the port and is not a unit id, so the two lines give 2 + 3 = 5
  // ids.
  box_.write_file(kSlaveMsgIdInfoFile, "10.0.0.2:8080;501;502\n10.0.0.3:80;601;602;603\n");
  g_srv.lb_report_mode = 1;
  g_srv.lb_report_value = 2;
  ASSERT_EQ(api_change_status(100, 6), 1);
  const std::string r = record(0);
  EXPECT_EQ(static_cast<unsigned char>(r[56]), 2u << 5);
  // The record points to its ids by the index of the first one, here 1 after the earlier entry,
  // and by their number in the upper bits of the word at 68.
  EXPECT_EQ(u32_at(r, 64), 1u);
  EXPECT_EQ(u16_at(r, 68), 5u << 5);
  const std::string ids = box_.read_file(kSlaveMsgIdFile);
  ASSERT_EQ(ids.size(), 8u + 12 * 6);
  EXPECT_EQ(u32_at(ids, 4), 6u);
  const size_t fifth = 8 + 12 * 5;  // the last one appended
  EXPECT_EQ(u32_at(ids, fifth), 100u);
  EXPECT_EQ(u32_at(ids, fifth + 4), inet_addr("10.0.0.3"));
  EXPECT_EQ(u32_at(ids, fifth + 8), 603u);

  // Status 8 records them too; an info line without ":" ends the reading.
  box_.write_file(kSlaveMsgIdInfoFile, "10.0.0.4;701\n10.0.0.5:1;801\n");
  ASSERT_EQ(api_change_status(100, 8), 1);
  EXPECT_EQ(u16_at(record(0), 68), 0u);
  EXPECT_EQ(u32_at(box_.read_file(kSlaveMsgIdFile), 4), 6u);
}

TEST_F(StatusRecordTest, UnitIdFileIsCreatedWhenMissing) {
  make_stat_file(100, 1);
  // With no unit ids to add, the new file is just the header with both words 0.
  ASSERT_EQ(api_change_status(100, 8), 1);
  EXPECT_EQ(box_.read_file(kSlaveMsgIdFile), std::string(8, '\0'));
}

TEST_F(StatusRecordTest, CompletedOutboxRecordGoesToTheWriterOnce) {
  struct sockaddr_un a;
  std::memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  std::string writer = box_.path(kOutboxWriterPath);
  // Copies at most one byte less than the field holds, so the zero from the memset ends the path.
  std::strncpy(a.sun_path, writer.c_str(), sizeof a.sun_path - 1);
  // The test plays the outbox writer by binding a socket to its path in the sandbox.
  int sink = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_EQ(::bind(sink, reinterpret_cast<struct sockaddr*>(&a), sizeof a), 0);
  g_srv.sql_sockfd = create_local_socket(kSqlSockPath);
  ASSERT_GE(g_srv.sql_sockfd, 0);

  // The first word is the length of the text behind it, so the status word lies at 4 + 4 = 8; the
  // bytes after it must survive.
  box_.write_file("/var/tmp/outboxA", u32(4) + ",123" + u32(1) + "rest");
  g_srv.pending_outbox_record = "/var/tmp/outboxA";
  complete_outbox_record(13);
  EXPECT_EQ(box_.read_file("/var/tmp/outboxA"), u32(4) + ",123" + u32(13) + "rest");
  char got[128] = {0};
  ASSERT_GT(::recv(sink, got, sizeof got - 1, 0), 0);
  EXPECT_STREQ(got, "add /var/tmp/outboxA");
  // Clearing the name is what makes the second call below do nothing.
  EXPECT_TRUE(g_srv.pending_outbox_record.empty());
  complete_outbox_record(5);  // no pending record: nothing
  EXPECT_EQ(box_.read_file("/var/tmp/outboxA").substr(8, 4), u32(13));
  ::close(sink);

  // Without the outbox writer the record is deleted.
  box_.write_file("/var/tmp/outboxB", u32(0) + u32(1));
  g_srv.pending_outbox_record = "/var/tmp/outboxB";
  platform::unlink(kOutboxWriterPath);
  complete_outbox_record(5);
  EXPECT_FALSE(box_.exists("/var/tmp/outboxB"));
}

TEST_F(StatusRecordTest, TriggerCounters) {
  for (int action : {0, 0, 3}) update_trig_file(action);
  // Action 0 was counted twice in the first word and action 3 once in the second.
  EXPECT_EQ(box_.read_file(kTrigStatFile), u32(2) + u32(1));
}

TEST(TextHelpers, InPlaceCleaning) {
  struct Case {
    void (*clean)(char*);
    const char* in;
    const char* out;
  } cases[] = {
      {remove_non_integers, "+49 (170) 123-45", "4917012345"},
      {remove_non_integers, "", ""},
      {clean_phone_number, "+49 (170) 123-45.6,7x#", "+49 (170) 123-45.6,7"},
      {clean_phone_number, "0+49+1", "0491"},
      {clean_phone_number, "++1", "+1"},
  };
  for (const Case& c : cases) {
    // The helpers write into their argument, so each literal is copied to a buffer first. A plus
    // sign survives when nothing has been kept before it, hence "++1" becomes "+1" and "0+49+1"
    // becomes "0491".
    char buf[64];
    std::strcpy(buf, c.in);
    c.clean(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
  char text[] = "a\r\nb\r\r";
  EXPECT_EQ(strip_carriage_returns(text), 3);
  EXPECT_STREQ(text, "a\nb");
  EXPECT_EQ(has_digit("abc"), 0);
  EXPECT_EQ(has_digit("ab3"), 1);
}

TEST(TextHelpers, JobNameFields) {
  struct Case {
    const char* name;
    unsigned id;
    int modem;
    int priority;
  } cases[] = {
      {"/tmp/abc-17-0-3", 17, 0, 3},
      {"/tmp/abc-4294967295-1-1", 4294967295u, 1, 1},
      {"/tmp/abc-17", 17, 9, 9},  // missing parts keep what the caller set
      {"/tmp/abc", 0, 9, 9},
      {"/tmp/abc-0-2", 0, 2, 9},
  };
  for (const Case& c : cases) {
    // No case expects 9 from the name itself, so a 9 afterwards shows that the value was left
    // alone.
    uint8_t modem = 9;
    int priority = 9;
    EXPECT_EQ(job_name_fields(c.name, &modem, &priority), c.id) << c.name;
    EXPECT_EQ(modem, c.modem) << c.name;
    EXPECT_EQ(priority, c.priority) << c.name;
  }
}

TEST(TextHelpers, QuotedListToFields) {
  EXPECT_EQ(quoted_list_to_fields("\"+4912\", \"+4913\"", false), "+4912^|^+4913^|^");
  // With the flag set, a "0" field goes in front of every value; empty values, as in the last case
  // below, give no field at all.
  EXPECT_EQ(quoted_list_to_fields("\"Bob\",\"Al\"", true), "0^|^Bob^|^0^|^Al^|^");
  EXPECT_EQ(quoted_list_to_fields("+4912", false), "+4912^|^");
  EXPECT_EQ(quoted_list_to_fields("\"open", false), "open^|^");
  EXPECT_EQ(quoted_list_to_fields("", true), "");
  EXPECT_EQ(quoted_list_to_fields("\"\", ", false), "");
}

}  // namespace
