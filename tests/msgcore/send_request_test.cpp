// From a "send-sms" command to the job file, the outbox record and the
// announcement to mdmlink.
#include <unistd.h>

#include <map>

#include "msgcore/addressbook/addressbook.h"
#include "msgcore/addressbook/groups.h"
#include "msgcore/core/sockets.h"
#include "msgcore/jobs/send_request.h"
#include "tests/msgcore/jobs_fixture.h"

namespace jobs_test {
namespace {

struct JobFile {
  int count = -1, encoding = -1;
  std::string text;
  std::vector<std::string> numbers;
};

JobFile read_job(const std::string& bytes) {
  JobFile j;
  if (bytes.size() < 12) return j;
  int32_t head[3];
  std::memcpy(head, bytes.data(), 12);
  j.count = head[0];
  j.encoding = head[1];
  j.text = bytes.substr(12, static_cast<size_t>(head[2]));
  for (size_t at = 12 + static_cast<size_t>(head[2]); at + 51 <= bytes.size(); at += 51)
    j.numbers.push_back(std::string(bytes.c_str() + at));
  return j;
}

struct Outbox {
  std::string recipients, text, user;
  int outcome = -1, encoding = -1;
  uint32_t job_id = 0;
};

Outbox read_outbox(const std::string& b) {
  Outbox o;
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    if (b.size() >= at + 4) std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  size_t n = u32(0);
  o.recipients = b.substr(4, n);
  o.outcome = static_cast<int>(u32(4 + n));
  o.encoding = static_cast<int>(u32(8 + n));
  o.job_id = u32(12 + n);
  size_t t = u32(16 + n);
  o.text = b.substr(20 + n, t);
  o.user = b.substr(24 + n + t, u32(20 + n + t));
  return o;
}

class SendRequestTest : public JobsFixture {
 protected:
  void SetUp() override {
    JobsFixture::SetUp();
    addrbook_clear();
    g_addrbook.sort_by_number = 0;
    outbox_ = std::make_unique<harness::DatagramSink>(box_, kOutboxWriterPath);
    mdmlink_ = std::make_unique<harness::UdpPeer>(box_, 40403);
    g_srv.sql_sockfd = create_local_socket(kSqlSockPath);
    g_srv.mdmlink_fd = create_udp_socket();
    g_srv.dispatch_busy = 0;
  }
  void TearDown() override {
    close_server_sockets();
    addrbook_clear();
    g_addrbook.sort_by_number = 0;
    JobsFixture::TearDown();
  }
  // Contacts (name, number) and a group of some of them, in the order in force.
  void add_contact(const std::string& name, const std::string& number, const char* group = nullptr) {
    bool by_number = g_addrbook.sort_by_number != 0;
    index_node* node = addrbook_add_entry(by_number ? number : name, by_number ? name : number, "");
    ASSERT_NE(node, nullptr) << name;
    if (group == nullptr) return;
    if (group_find(group) == nullptr) {
      ASSERT_NE(group_add(group), nullptr);
    }
    ASSERT_EQ(group_add_member(group_find(group), addrbook_find_entry(node, by_number ? name : number)), 0);
  }
  // The request as the web interface or API sends it; returns what mdmlink got.
  std::string send(const std::string& command) {
    if (create_jobfile_to_mdmlink(command.c_str()) > 0) send_job_to_mdmlink_handler(command.c_str());
    std::string got;
    return mdmlink_->receive(&got, 0.5) ? got : "";
  }
  Outbox handed_over() {
    std::string datagram;
    if (!outbox_->receive(&datagram, 2)) return Outbox{};
    std::string path = std::string(datagram.c_str()).substr(4);
    return read_outbox(box_.read_file(path));
  }
  JobFile job() const { return read_job(box_.read_file(g_srv.filename_to_mdmlink)); }

  std::unique_ptr<harness::DatagramSink> outbox_;
  std::unique_ptr<harness::UdpPeer> mdmlink_;
};

TEST_F(SendRequestTest, WebRequestGoesToTheDistinctNumbersInOrder) {
  add_contact("Bob", "+4930222", "staff");
  add_contact("Bob", "+4930111");
  add_contact("Carol", "+4930333", "staff");
  add_contact("Dave", "+4930111", "staff");
  const std::string text = job_query("Hello all", "+4930999^|^+4930333^|^", "0^|^bob^|^+4930444^|^Eve^|^",
                                     "staff^|^nosuchgroup^|^");
  box_.write_file("/tmp/webreq", text);
  std::string got = send("send-sms /tmp/webreq");
  ASSERT_EQ(got.size(), 100u);
  EXPECT_EQ(std::string(got.c_str()), g_srv.filename_to_mdmlink);
  EXPECT_EQ(std::string(g_srv.filename_to_mdmlink).compare(0, 11, "/tmp/smsjob"), 0);
  EXPECT_EQ(std::string(g_srv.filename_to_mdmlink).substr(17), "-0-2");
  JobFile j = job();
  EXPECT_EQ(j.count, 5);
  EXPECT_EQ(j.text, "Hello all");
  EXPECT_EQ(j.numbers, (std::vector<std::string>{"+4930111", "+4930222", "+4930333", "+4930444", "+4930999"}))
      << "five distinct numbers";
  Outbox o = handed_over();
  EXPECT_EQ(o.recipients, ",+4930999,+4930333,bob,Eve,staff,nosuchgroup");
  EXPECT_EQ(o.outcome, 0);
  EXPECT_EQ(o.job_id, 0u);
  EXPECT_EQ(o.text, "Hello all");
  EXPECT_EQ(o.user, "webuser");
  EXPECT_FALSE(box_.exists("/tmp/webreq"));
  EXPECT_EQ(box_.read_file(kFileToMdmlink), text);
  EXPECT_EQ(g_srv.dispatch_busy, 1);
  EXPECT_EQ(g_jobs.to_mdmlink, 1);
}

TEST_F(SendRequestTest, NamesAreLookedUpInNumberOrderToo) {
  g_addrbook.sort_by_number = 1;
  add_contact("Bob", "+4930111");
  add_contact("Bob", "+4930222");
  box_.write_file("/tmp/webreq", job_query("x", "", "0^|^Bob^|^"));
  ASSERT_FALSE(send("send-sms /tmp/webreq").empty());
  EXPECT_EQ(job().numbers, std::vector<std::string>{"+4930111"}) << "the first entry of that name";
}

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
  EXPECT_EQ(got, std::string("api ") + g_srv.filename_to_mdmlink + std::string(1, '\0'));
  EXPECT_EQ(std::string(g_srv.filename_to_mdmlink).substr(17), "-17-0-3");
  EXPECT_EQ(status_of(17), 2);
  EXPECT_EQ(handed_over().job_id, 17u);
  EXPECT_EQ(g_srv.api_flag, 0);
}

TEST_F(SendRequestTest, MissingGroupOrNameOfAnApiRequestGives606AndNoJob) {
  add_contact("Ann", "111", "g");
  for (const auto& [names, groups] : std::vector<std::pair<std::string, std::string>>{
           {"", "g^|^nosuch^|^"}, {"0^|^Nobody^|^", "g^|^"}}) {
    box_.write_file("/tmp/apireq-18-0-2", job_query("t", "", names, groups));
    EXPECT_EQ(send("send-sms api /tmp/apireq-18-0-2"), "");
    EXPECT_EQ(status_of(18), 606);
    EXPECT_FALSE(box_.exists(g_srv.filename_to_mdmlink));
    EXPECT_EQ(g_srv.dispatch_busy, 0);
    EXPECT_EQ(g_srv.missing_recipient, 0);
  }
  // A web request with the same names simply adds no numbers.
  box_.write_file("/tmp/webreq", job_query("t", "", "", "g^|^nosuch^|^"));
  ASSERT_FALSE(send("send-sms /tmp/webreq").empty());
  EXPECT_EQ(job().numbers, std::vector<std::string>{"111"});
}

TEST_F(SendRequestTest, MalformedRequestIsRefusedWhole) {
  box_.write_file("/tmp/apireq-19-0-2", "u)|(0)|(1)|(t)|(NUMBER:99:123^|^");
  EXPECT_EQ(send("send-sms api /tmp/apireq-19-0-2"), "");
  EXPECT_EQ(status_of(19), 4);
  EXPECT_FALSE(box_.exists("/tmp/apireq-19-0-2"));
  EXPECT_EQ(g_srv.dispatch_busy, 0);
}

TEST_F(SendRequestTest, MissingRequestDoesNotSendThePreviousOneAgain) {
  box_.write_file("/tmp/webreq", job_query("first", "123^|^"));
  ASSERT_FALSE(send("send-sms /tmp/webreq").empty());
  EXPECT_EQ(send("send-sms /tmp/webreq"), "");
  EXPECT_FALSE(box_.exists("/tmp/webreq"));
  EXPECT_EQ(g_jobs.to_mdmlink, 1);
}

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
