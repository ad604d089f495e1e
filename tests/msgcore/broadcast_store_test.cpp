// Broadcasts that wait in the real job database while mdmlink is busy, and
// their dispatch through the trigger hook once it is ready.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "msgcore/addressbook/addressbook.h"
#include "msgcore/addressbook/groups.h"
#include "msgcore/jobs/dispatch.h"
#include "msgcore/triggers/broadcast_trigger.h"
#include "msgcore/triggers/messageprocessor.h"
#include "msgcore/triggers/trigger_hooks.h"
#include "msgcore/triggers/trigger_store.h"
#include "tests/msgcore/jobs_fixture.h"
#include "tests/msgcore/trigger_fixture.h"

namespace {

using trigtest::api_record;
using trigtest::modem_record;

// Runs trigger records through message_processor with the real hooks installed, then takes the
// stored rows out with create_job_from_pending_jobs and reads the job file that results. SetUp
// supplies the trigger file, a group of two contacts and the hooks. The rest is steered through
// g_srv: dispatch_busy decides whether a broadcast is stored, current_request_path and
// current_user shape the stored row, and filename_to_mdmlink names the last job file. A dispatch
// sets dispatch_busy to 1 again, so it has to be cleared before the next one.
class BroadcastStoreTest : public jobs_test::JobsFixture {
 protected:
  void SetUp() override {
    JobsFixture::SetUp();
    box_.write_file(kTriggerBroadcastFile, trigtest::rec({"enc=0", "3", "NEWS", "Meeting at nine",
                                                          "Staff]|[", "NO", "[null]]|["}));
    addrbook_clear();
    g_addrbook.sort_by_number = 0;
    ASSERT_NE(addrbook_add_entry("Bob", "+1 555", ""), nullptr);
    ASSERT_NE(addrbook_add_entry("Ann", "+1666", ""), nullptr);
    ASSERT_NE(group_add("Staff"), nullptr);
    ASSERT_EQ(group_add_key("Staff", "Bob"), 0);
    ASSERT_EQ(group_add_key("Staff", "Ann"), 0);
    install_trigger_hooks();
  }
  void TearDown() override {
    // The trigger and hook are process-wide, so a later test that expects no trigger processing
    // would otherwise still find them.
    set_broadcast_trigger(nullptr);
    set_group_rename_hook(nullptr);
    addrbook_clear();
    JobsFixture::TearDown();
  }
  // The int32 at offset 8 gives the size of the block between the 12-byte head and the numbers,
  // which sit in 51-byte slots. A size of 15 puts the first number at byte 27 and the second at
  // 78. A short file gives an empty list, and an incomplete last slot is ignored.
  std::vector<std::string> job_numbers() {
    std::string bytes = box_.read_file(g_srv.filename_to_mdmlink);
    std::vector<std::string> out;
    if (bytes.size() < 12) return out;
    int32_t length = 0;
    std::memcpy(&length, bytes.data() + 8, 4);
    for (size_t at = 12 + static_cast<size_t>(length); at + 51 <= bytes.size(); at += 51)
      out.emplace_back(bytes.c_str() + at);
    return out;
  }
};

TEST_F(BroadcastStoreTest, StoredWhileBusyThenDispatchedWithTheSenderFirst) {
  g_srv.dispatch_busy = 1;
  trigtest::Record received = modem_record("NEWS", "07700900123");
  EXPECT_EQ(message_processor(received.data(), TRIGGER_FROM_MDMLINK), 0);
  EXPECT_EQ(g_srv.broadcast_outcome, BroadcastOutcome::stored);
  // The 31 in the request path is the job id: it becomes the first field of the row's data and
  // later shows up in the job file's name.
  g_srv.current_request_path = "/tmp/req-31-0-2";
  std::snprintf(g_srv.current_user, sizeof g_srv.current_user, "%s", "apiuser");
  trigtest::Record requested = api_record("NEWS", 2);
  EXPECT_EQ(message_processor(requested.data(), TRIGGER_FROM_GUI), 0);
  EXPECT_EQ(g_srv.broadcast_outcome, BroadcastOutcome::stored);
  auto r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].header, "ISABROADCASTTRIGGER admin 3");
  EXPECT_EQ(r[0].data, "0)|(0)|(0)|(15)|(07700900123)|(Meeting at nine)|(Staff]|[");
  EXPECT_EQ(r[1].header, "SENDAPIBRD apiuser 3");
  EXPECT_EQ(r[1].data, "31)|(0)|(0)|(15)|(0)|(Meeting at nine)|(Staff]|[");

  // mdmlink ready: the received trigger's broadcast goes first, to its sender too.
  g_srv.dispatch_busy = 0;
  create_job_from_pending_jobs(0);
  EXPECT_EQ(job_numbers(), (std::vector<std::string>{"07700900123", "+1 555", "+1666"}));
  EXPECT_EQ(g_srv.dispatch_busy, 1);
  g_srv.dispatch_busy = 0;
  create_job_from_pending_jobs(0);
  EXPECT_EQ(job_numbers(), (std::vector<std::string>{"+1 555", "+1666"}));
  EXPECT_NE(std::string(g_srv.filename_to_mdmlink).find("-31-0-3"), std::string::npos);
  EXPECT_TRUE(rows().empty());
}

TEST_F(BroadcastStoreTest, RecordOfAStoredBroadcast) {
  BroadcastObject b;
  b.job_id = 7;
  b.modem_index = 0;
  b.encoding = 2;
  b.sender = "+1";
  b.text = "0048";
  b.group_list = "A]|[B]|[";
  EXPECT_EQ(broadcast_record(b), "7)|(0)|(2)|(4)|(+1)|(0048)|(A]|[B]|[");
  // The sender alone tells the two origins apart: exactly "0" means an API request, while "0123"
  // merely starts with a zero and still counts as a phone number.
  EXPECT_TRUE(broadcast_from_modem(b));
  b.sender = "0";
  EXPECT_FALSE(broadcast_from_modem(b));
  b.sender = "0123";
  EXPECT_TRUE(broadcast_from_modem(b));
}

}  // namespace
