// Stored jobs handed out again: priority order, deletion and its counters, the
// http-client's answers, unusable rows, and stored broadcasts.
#include "msgcore/jobs/dispatch.h"

#include <cstdio>

#include "msgcore/jobs/broadcast_request.h"
#include "tests/msgcore/send_fixture.h"

namespace jobs_test {
namespace {

// Stores requests and broadcasts as rows of the job table, hands them out to mdmlink or the
// http-client, and checks what the receiver gets, which rows remain and which status each API job
// ends with. The store helper writes a request file and queues its command; the two dispatch
// helpers each make one call of create_job_from_pending_jobs and return the bytes received.
// Counters in g_jobs and flags in g_srv run alongside the table, so tests that insert rows by SQL
// have to bring the counters into line themselves.
class DispatchTest : public SendFixture {
 protected:
  void TearDown() override {
    set_broadcast_trigger(nullptr);
    g_broadcast.reset();
    SendFixture::TearDown();
  }
  // Stores a request as the event loop does while mdmlink is busy.
  void store(const std::string& command, const std::string& text) {
    // The last word of the command is the path of its request file, whether or not "api" stands
    // before it.
    box_.write_file(command.substr(command.rfind(' ') + 1), text);
    add_to_pending_jobs(command.c_str());
  }
  // One dispatch to a ready mdmlink; what it was sent ("" for nothing).
  std::string dispatch_to_mdmlink() {
    // A dispatch marks mdmlink busy, and a busy mdmlink gets nothing, so without this reset a
    // second call would return an empty string.
    g_srv.dispatch_busy = 0;
    create_job_from_pending_jobs(0);
    std::string got;
    return mdmlink_->receive(&got, 0.3) ? got : "";
  }
  std::string dispatch_to_http_client() {
    create_job_from_pending_jobs(1);
    std::string got;
    return http_client_->receive(&got, 1) ? got : "(nothing)";
  }
};

TEST_F(DispatchTest, HighestPriorityFirstThenOldestFirst) {
  store("send-sms /tmp/reqa-0-0-1", job_query("one", "111^|^"));
  store("send-sms /tmp/reqb-0-0-2", job_query("two", "222^|^"));
  store("send-sms /tmp/reqc-0-0-3", job_query("three", "333^|^"));
  // The last number in the path is the priority. This row ties with the one before it at 3, and
  // the tie is settled by age: "three" goes out before "four".
  store("send-sms /tmp/reqd-0-0-3", job_query("four", "444^|^"));
  EXPECT_EQ(g_srv.hp_jobexist[0], 1);
  std::vector<std::string> texts;
  for (int i = 0; i < 4; ++i) {
    ASSERT_FALSE(dispatch_to_mdmlink().empty()) << i;
    texts.push_back(job().text);
    if (i == 1) {
      EXPECT_EQ(g_srv.hp_jobexist[0], 0) << "the last priority-3 row is gone";
    }
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"three", "four", "two", "one"}));
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(dispatch_to_mdmlink(), "");
  EXPECT_EQ(box_.read_file(kJobStatsFile), "0\n0\n0\n0\n0\n4");
}

TEST_F(DispatchTest, NothingGoesToABusyMdmlink) {
  store("send-sms /tmp/reqa", job_query("one", "111^|^"));
  g_srv.dispatch_busy = 1;
  // Called directly, because dispatch_to_mdmlink would clear the busy flag first.
  create_job_from_pending_jobs(0);
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(DispatchTest, HttpClientGetsJobsThenNojobs) {
  store("send-sms api /tmp/reqa-31-0-2", job_query("api", "111^|^"));
  store("send-sms /tmp/reqb", job_query("web", "222^|^"));
  std::string got = dispatch_to_http_client();
  // An API job is announced by its file name with "api" and a NUL directly behind it, while the
  // web job below comes as a block of 100 bytes with the name ended by a NUL.
  EXPECT_EQ(got, std::string(g_srv.filename_to_mdmlink) + "api" + std::string(1, '\0'));
  EXPECT_EQ(status_of(31), 2);
  EXPECT_FALSE(g_srv.pending_outbox_record.empty());
  got = dispatch_to_http_client();
  ASSERT_EQ(got.size(), 100u);
  EXPECT_EQ(std::string(got.c_str()), g_srv.filename_to_mdmlink);
  EXPECT_EQ(job().text, "web");
  EXPECT_EQ(dispatch_to_http_client(), std::string("NOJOBS", 7));
  EXPECT_EQ(g_srv.dispatch_busy, 1);
  // The NOJOBS answer is not counted as a job.
  EXPECT_EQ(g_jobs.to_http_client, 2);
}

TEST_F(DispatchTest, DeletionEndsTheFullState) {
  store("send-sms /tmp/reqa", job_query("one", "111^|^"));
  box_.write_file(kJobFullMarker, "");
  // The full state lives in both the marker file and this flag, and taking out a single row has to
  // clear the two together.
  g_jobs.db_full = 1;
  ASSERT_FALSE(dispatch_to_mdmlink().empty());
  EXPECT_FALSE(box_.exists(kJobFullMarker));
  EXPECT_EQ(g_jobs.db_full, 0);
}

TEST_F(DispatchTest, RowsThatMakeNoJobAreDeletedAndTheNextOneGoes) {
  // A row with empty data is skipped and stays (without holding up the rows
  // behind it); an unusable one is deleted
  // with its status; an API request naming a missing group gets 606.
  ASSERT_EQ(exec_sql("insert into job_table values ('send-sms /tmp/empty', 0, 3, 't', '')", 2), 1);
  // The NUMBER part announces 9 bytes but only 4 follow, and no NAME or GROUP part comes after it,
  // so no job can be built from this row.
  ASSERT_EQ(exec_sql("insert into job_table values ('send-sms api /tmp/bad-40-0-3', 0, 3, 't', "
                     "'u)|(0)|(1)|(x)|(NUMBER:9:1^|^')", 2), 1);
  // The SQL inserts bypass add_to_pending_jobs, so the two priority-3 rows are counted by hand.
  g_jobs.priority[3] = 2;
  g_jobs.total = 2;
  store("send-sms api /tmp/reqm-41-0-2", job_query("t", "", "", "nosuch^|^"));
  store("send-sms /tmp/reqok-0-0-1", job_query("ok", "555^|^"));
  // A single call passes over the empty row, deletes the two that fail, each with its own status,
  // and still sends the job of the lowest priority.
  ASSERT_FALSE(dispatch_to_mdmlink().empty());
  EXPECT_EQ(job().numbers, std::vector<std::string>{"555"});
  EXPECT_EQ(status_of(40), 4);
  EXPECT_EQ(status_of(41), 606);
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].header, "send-sms /tmp/empty");
}

TEST_F(DispatchTest, OneDeletionRemovesOneOfTwoIdenticalRows) {
  const std::string data = job_query("same", "1^|^");
  for (int i = 0; i < 2; ++i) {
    // The two rows agree in every column, so a delete that goes by column values alone would take
    // both.
    ASSERT_EQ(exec_sql("insert into job_table values ('send-sms /tmp/twin', 0, 2, 't', ?)", {data}, 2), 1);
  }
  // Recounts from the table, as the rows were inserted behind the counters' back; the total then
  // falls from 2 to 1.
  init_job_counters();
  ASSERT_FALSE(dispatch_to_mdmlink().empty());
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_EQ(g_jobs.total, 1);
}

TEST_F(DispatchTest, StoredBroadcastWithoutTriggerProcessingGets611) {
  box_.write_file("/var/run/pending_jobs-42-0-2", "42)|(0)|(0)|(2)|(0)|(hi)|(staff]|[");
  // 34 is the size of the record in bytes. The final 0 goes with an API request, whose sender
  // field is "0"; the tests for received triggers pass 1.
  add_broadcast_to_pending_jobs("/var/run/pending_jobs-42-0-2", 34, 0);
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(dispatch_to_mdmlink(), "");
  // With no broadcast trigger set the row can't become a job, so it is deleted and job 42 ends
  // with 611 instead of being tried again.
  EXPECT_EQ(status_of(42), 611);
  EXPECT_TRUE(rows().empty());
  EXPECT_FALSE(box_.exists("/var/tmp/SENDAPIBRD"));
}

// A stand-in for the trigger processing: the broadcast's job goes out now.
BroadcastObject g_seen;
void sending_trigger(int) {
  // Copied during the call, so the tests can look at the broadcast after the dispatch has finished
  // with it.
  g_seen = *g_broadcast;
  std::snprintf(g_srv.filename_to_mdmlink, sizeof g_srv.filename_to_mdmlink, "/tmp/smsjobBCAST-0-0-3");
  g_srv.broadcast_outcome = BroadcastOutcome::sent_now;
}

TEST_F(DispatchTest, StoredBroadcastOfAReceivedTriggerIsAnnouncedWithItsModem) {
  set_broadcast_trigger(sending_trigger);
  std::snprintf(g_srv.current_user, sizeof g_srv.current_user, "%s", "admin");
  const std::string record = "0)|(0)|(0)|(11)|(+4917)|(hello staff)|(staff]|[";
  box_.write_file("/var/run/pending_jobs-0-0-3", record);
  add_broadcast_to_pending_jobs("/var/run/pending_jobs-0-0-3", static_cast<long>(record.size()), 1);
  std::string got = dispatch_to_mdmlink();
  ASSERT_EQ(got.size(), 120u);
  // The announcement is a block of 120 bytes; the 0 between the keyword and the file name is the
  // modem index from the record's second field.
  EXPECT_EQ(std::string(got.c_str()), "ISABROADCASTTRIGGER 0 /tmp/smsjobBCAST-0-0-3");
  EXPECT_EQ(g_seen.sender, "+4917");
  EXPECT_EQ(g_seen.text, "hello staff");
  EXPECT_EQ(g_seen.group_list, "staff]|[");
  // The record itself has no priority field; the 3 comes from the end of the stored file's name.
  EXPECT_EQ(g_seen.priority, 3);
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(g_jobs.to_mdmlink, 1);
}

TEST_F(DispatchTest, BroadcastForTheHttpClientQueuesAMessageToItsSender) {
  set_broadcast_trigger(sending_trigger);
  const std::string record = "0)|(0)|(0)|(2)|(+4917)|(hi)|(staff]|[";
  box_.write_file("/var/run/pending_jobs-0-0-2", record);
  add_broadcast_to_pending_jobs("/var/run/pending_jobs-0-0-2", static_cast<long>(record.size()), 1);
  EXPECT_EQ(dispatch_to_http_client().size(), 100u);
  ASSERT_EQ(rows().size(), 1u) << "the message to the sender waits";
  // Only the first 20 characters are compared, because the rest of the request's name is
  // generated.
  EXPECT_EQ(rows()[0].header.compare(0, 20, "send-sms /tmp/smsreq"), 0) << rows()[0].header;
  EXPECT_EQ(rows()[0].priority, 3);
  // The sender gets the text through a request of its own, not as a number in the broadcast's job.
  // The 8 counts "+4917" together with its three-character separator.
  EXPECT_EQ(rows()[0].data, "admin)|(0)|(2)|(hi)|(NUMBER:8:+4917^|^)|(NAME:0:)|(GROUP:0:");
}

TEST(BroadcastRequest, RowAndFileForms) {
  BroadcastObject b;
  // The first six separators split the row and everything behind them is the group list, even if
  // it holds another separator. The announced text length of 5 does not stretch the text, which
  // ends at its separator as "a".
  ASSERT_TRUE(parse_broadcast_row("7)|(1)|(2)|(5)|(+4917)|(a)|(b)|(g1]|[g2]|[", &b));
  EXPECT_EQ(b.job_id, 7u);
  EXPECT_EQ(b.modem_index, 1);
  EXPECT_EQ(b.encoding, 2);
  EXPECT_EQ(b.text, "a");
  EXPECT_EQ(b.group_list, "b)|(g1]|[g2]|[");
  EXPECT_FALSE(parse_broadcast_row("7)|(1)|(2", &b));
  const std::string file = pack_broadcast_request(b);
  // The file form is a fixed head of 63 bytes, then the text, here 1 byte, then the group list
  // with no terminator. One byte less than the head is refused below.
  EXPECT_EQ(file.size(), 63u + 1 + b.group_list.size());
  BroadcastObject back;
  ASSERT_TRUE(unpack_broadcast_request(file, &back));
  EXPECT_EQ(back.sender, "+4917");
  EXPECT_EQ(back.text, "a");
  EXPECT_EQ(back.group_list, b.group_list);
  EXPECT_FALSE(unpack_broadcast_request(file.substr(0, 62), &back));
}

}  // namespace
}  // namespace jobs_test
