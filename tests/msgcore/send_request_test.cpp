// From a "send-sms" command to the job file, the outbox record and the
// announcement to mdmlink.
#include <unistd.h>

#include "msgcore/jobs/send_request.h"
#include "tests/msgcore/send_fixture.h"

namespace jobs_test {
namespace {

using SendRequestTest = SendFixture;

// The direct numbers give 999 and 333, Eve's entry gives 444, and staff gives 222, 333 and 111.
// With the second 333 dropped, five remain, in ascending order. Both of Bob's numbers come in
// through staff anyway, so this list doesn't show which entry "bob" finds; the next test does
// that.
TEST_F(SendRequestTest, WebRequestGoesToTheDistinctNumbersInOrder) {
  add_contact("Bob", "+4930222", "staff");
  add_contact("Bob", "+4930111");
  add_contact("Carol", "+4930333", "staff");
  add_contact("Dave", "+4930111", "staff");
  const std::string text = job_query("Hello all", "+4930999^|^+4930333^|^", "0^|^bob^|^+4930444^|^Eve^|^",
                                     "staff^|^nosuchgroup^|^");
  box_.write_file("/tmp/webreq", text);
  std::string got = send("send-sms /tmp/webreq");
  // A web announcement is a fixed 100 bytes, so the path has to be cut at its first zero byte
  // before it is compared.
  ASSERT_EQ(got.size(), 100u);
  EXPECT_EQ(std::string(got.c_str()), g_srv.filename_to_mdmlink);
  EXPECT_EQ(std::string(g_srv.filename_to_mdmlink).compare(0, 11, "/tmp/smsjob"), 0);
  // Position 17 is past the 11 characters of "/tmp/smsjob" and six more that vary from job to job.
  EXPECT_EQ(std::string(g_srv.filename_to_mdmlink).substr(17), "-0-2");
  JobFile j = job();
  EXPECT_EQ(j.count, 5);
  EXPECT_EQ(j.text, "Hello all");
  EXPECT_EQ(j.numbers, (std::vector<std::string>{"+4930111", "+4930222", "+4930333", "+4930444", "+4930999"}))
      << "five distinct numbers";
  Outbox o = handed_over();
  // The record keeps what the user chose, not what it resolved to: a contact appears by name, a
  // group by its own name, and the unknown group is still listed. Each item is preceded by a
  // comma.
  EXPECT_EQ(o.recipients, ",+4930999,+4930333,bob,Eve,staff,nosuchgroup");
  EXPECT_EQ(o.outcome, 0);
  EXPECT_EQ(o.job_id, 0u);
  EXPECT_EQ(o.text, "Hello all");
  EXPECT_EQ(o.user, "webuser");
  EXPECT_FALSE(box_.exists("/tmp/webreq"));
  // The request is gone from its own path, but its bytes remain unchanged in kFileToMdmlink.
  EXPECT_EQ(box_.read_file(kFileToMdmlink), text);
  EXPECT_EQ(g_srv.dispatch_busy, 1);
  EXPECT_EQ(g_jobs.to_mdmlink, 1);
}

TEST_F(SendRequestTest, NamesAreLookedUpInNumberOrderToo) {
  // This must precede add_contact, which reads the flag to decide whether name or number is the
  // key.
  g_addrbook.sort_by_number = 1;
  add_contact("Bob", "+4930111");
  add_contact("Bob", "+4930222");
  // The 0 in the number's place asks for a lookup by name.
  box_.write_file("/tmp/webreq", job_query("x", "", "0^|^Bob^|^"));
  ASSERT_FALSE(send("send-sms /tmp/webreq").empty());
  EXPECT_EQ(job().numbers, std::vector<std::string>{"+4930111"}) << "the first entry of that name";
}

// After "__ALL__" neither 555, Zed nor group g adds anything, so only the two contacts are in the
// job. "__GALL__" takes the members of groups instead: Ann is in g and Ben is in none, which
// leaves 111.
TEST_F(SendRequestTest, EveryoneLeavesTheLaterSectionsUnread) {
  add_contact("Ann", "111", "g");
  add_contact("Ben", "222");
  box_.write_file("/tmp/webreq", job_query("x", "__ALL__", "555^|^Zed^|^", "g^|^"));
  ASSERT_FALSE(send("send-sms /tmp/webreq").empty());
  EXPECT_EQ(job().numbers, (std::vector<std::string>{"111", "222"}));
  EXPECT_EQ(handed_over().recipients, ",__ALL__");
  box_.write_file("/tmp/webreq", job_query("x", "", "__GALL__"));
  ASSERT_FALSE(send("send-sms /tmp/webreq").empty());
  EXPECT_EQ(job().numbers, std::vector<std::string>{"111"});
}

TEST_F(SendRequestTest, ApiRequestIsTakenThenAnnouncedWithItsId) {
  box_.write_file("/tmp/apireq-17-0-3", job_query("t", "123^|^", "", "", "api"));
  std::string got = send("send-sms api /tmp/apireq-17-0-3");
  // An API announcement has the word "api" in front and ends after one zero byte, without the
  // padding to 100 bytes that a web request gets.
  EXPECT_EQ(got, std::string("api ") + g_srv.filename_to_mdmlink + std::string(1, '\0'));
  // The tail of the request's name is carried over to the job file, and its first number, 17, is
  // the id used for the status and the outbox record.
  EXPECT_EQ(std::string(g_srv.filename_to_mdmlink).substr(17), "-17-0-3");
  EXPECT_EQ(status_of(17), 2);
  EXPECT_EQ(handed_over().job_id, 17u);
  EXPECT_EQ(g_srv.api_flag, 0);
}

// Each row pairs group g, which resolves to 111, with one recipient that can't be found. One miss
// is enough to drop the whole API job, including the number that was found.
TEST_F(SendRequestTest, MissingGroupOrNameOfAnApiRequestGives606AndNoJob) {
  add_contact("Ann", "111", "g");
  for (const auto& [names, groups] : std::vector<std::pair<std::string, std::string>>{
           {"", "g^|^nosuch^|^"}, {"0^|^Nobody^|^", "g^|^"}}) {
    box_.write_file("/tmp/apireq-18-0-2", job_query("t", "", names, groups));
    EXPECT_EQ(send("send-sms api /tmp/apireq-18-0-2"), "");
    EXPECT_EQ(status_of(18), 606);
    EXPECT_FALSE(box_.exists(g_srv.filename_to_mdmlink));
    EXPECT_EQ(g_srv.dispatch_busy, 0);
    // The flag has to be back at 0 after a refusal, or the next request would start out with a
    // missing recipient.
    EXPECT_EQ(g_srv.missing_recipient, 0);
  }
  // A web request with the same names simply adds no numbers.
  box_.write_file("/tmp/webreq", job_query("t", "", "", "g^|^nosuch^|^"));
  ASSERT_FALSE(send("send-sms /tmp/webreq").empty());
  EXPECT_EQ(job().numbers, std::vector<std::string>{"111"});
}

TEST_F(SendRequestTest, MalformedRequestIsRefusedWhole) {
  // The number section announces 99 characters, but only the six of "123^|^" follow.
  box_.write_file("/tmp/apireq-19-0-2", "u)|(0)|(1)|(t)|(NUMBER:99:123^|^");
  EXPECT_EQ(send("send-sms api /tmp/apireq-19-0-2"), "");
  EXPECT_EQ(status_of(19), 4);
  // A malformed request is still consumed: its file is deleted although no job comes of it.
  EXPECT_FALSE(box_.exists("/tmp/apireq-19-0-2"));
  EXPECT_EQ(g_srv.dispatch_busy, 0);
}

// The first send removes the request but leaves its copy in kFileToMdmlink. The second send must
// fail on the absent request instead of picking up that copy, so the job counter stays at 1.
TEST_F(SendRequestTest, MissingRequestDoesNotSendThePreviousOneAgain) {
  box_.write_file("/tmp/webreq", job_query("first", "123^|^"));
  ASSERT_FALSE(send("send-sms /tmp/webreq").empty());
  EXPECT_EQ(send("send-sms /tmp/webreq"), "");
  EXPECT_FALSE(box_.exists("/tmp/webreq"));
  EXPECT_EQ(g_jobs.to_mdmlink, 1);
}

// Three ways out of /tmp are tried: a symbolic link inside it, a direct path elsewhere, and a path
// with "..". Unlike a malformed request, a refused path leaves its file where it is, though the
// API caller still gets status 4.
TEST_F(SendRequestTest, RefusedPathIsNeitherMovedNorDeleted) {
  const std::string secret = job_query("secret", "123^|^");
  box_.write_file("/var/config/secret", secret);
  ASSERT_EQ(::symlink(box_.path("/var/config/secret").c_str(), box_.path("/tmp/link-20-0-2").c_str()), 0);
  for (const char* c : {"send-sms api /tmp/link-20-0-2", "send-sms /var/config/secret",
                        "send-sms /tmp/../var/config/secret"}) {
    EXPECT_EQ(send(c), "") << c;
  }
  EXPECT_EQ(box_.read_file("/var/config/secret"), secret);
  EXPECT_TRUE(box_.exists("/tmp/link-20-0-2"));
  EXPECT_EQ(status_of(20), 4);
  EXPECT_FALSE(box_.exists(kFileToMdmlink));
}

// The two steps are called directly because send() takes the mdmlink route. Here the record is
// written with outcome 1 and its path kept in pending_outbox_record; complete_outbox_record(3)
// then stores the final outcome and hands the record over.
TEST_F(SendRequestTest, JobForTheHttpClientWaitsForItsOutcome) {
  box_.write_file("/tmp/apireq-21-0-2", job_query("t", "123^|^"));
  ASSERT_EQ(create_jobfile_to_mdmlink("send-sms api /tmp/apireq-21-0-2"), 1);
  ASSERT_TRUE(send_sms_handler("send-sms api /tmp/apireq-21-0-2", 1));
  std::string datagram;
  EXPECT_FALSE(outbox_->receive(&datagram, 0.2)) << "not handed over yet";
  ASSERT_FALSE(g_srv.pending_outbox_record.empty());
  Outbox o = read_outbox(box_.read_file(g_srv.pending_outbox_record));
  EXPECT_EQ(o.outcome, 1);
  EXPECT_EQ(o.recipients, ",123");
  complete_outbox_record(3);
  EXPECT_EQ(handed_over().outcome, 3);
}

}  // namespace
}  // namespace jobs_test
