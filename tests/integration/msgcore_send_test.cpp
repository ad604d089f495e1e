// The send path end to end: the server with the real modem process and the
// simulated modem. Web and API requests, stored requests and their order,
// the full database, the http-client, a restart with stored rows, and
// request paths that are refused.
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/integration/msgcore_support.h"
#include "tests/integration/send_gateway.h"
#include "tests/support/api_status.h"

namespace msgcore_test {
namespace {

using harness::Sandbox;

std::string section(const char* label, const std::string& list) {
  return std::string(label) + std::to_string(list.size()) + ":" + list;
}

std::string job_query(const std::string& text, const std::string& numbers, const std::string& names = "",
                      const std::string& groups = "") {
  return "tester)|(0)|(" + std::to_string(text.size()) + ")|(" + text + ")|(" + section("NUMBER:", numbers) +
         ")|(" + section("NAME:", names) + ")|(" + section("GROUP:", groups);
}

class SendPathTest : public ServerFixture {
 protected:
  SendPathTest() : ServerFixture(40) {}
  void SetUp() override {
    if (::access((harness::build_dir() + "/mdmlink/mdmlink").c_str(), X_OK) != 0) {
      GTEST_SKIP() << "mdmlink is not built";
    }
    testsupport::write_api_stat_records(box_);
    harness::start_standins(box_);
  }

  // The address book the server loads at start-up: Bob (two numbers), Carol
  // and Dave, the group staff of Bob's first number, Carol and Dave.
  void write_address_book() {
    box_.write_file("/var/AddressBook/sort_bootup", "0\n");
    box_.write_file("/var/AddressBook/groups", "staff\n");
    box_.write_file("/var/AddressBook/Address_Book",
                    "Bob^|^5550222^|^^|^1,^|^\nBob^|^5550111^|^^|^^|^\nCarol^|^5550333^|^^|^1,^|^\n"
                    "Dave^|^5550111^|^^|^1,^|^\n");
  }

  // Waits until mdmlink has asked for work: a request is then handed on
  // (answered with an empty datagram) instead of stored.
  bool wait_ready(double timeout = 60) {
    return Sandbox::wait_for([&] { return ask("send-sms /tmp/probe").empty(); }, timeout);
  }
  std::string request(const std::string& command, const std::string& text) {
    box_.write_file(command.substr(command.rfind(' ') + 1), text);
    return ask(command);
  }

  int status_of(uint32_t id) const { return testsupport::api_status_of(box_, id); }
  bool wait_status(uint32_t id, int status, double timeout = 60) const {
    return Sandbox::wait_for([&] { return status_of(id) == status; }, timeout);
  }

  std::vector<std::string> sent_field(harness::Simulator& sim, const char* name) {
    std::vector<std::string> out;
    for (const auto& line : sendit::lines_of(sim.command("sent"))) out.push_back(sendit::sent_fields(line)[name]);
    return out;
  }
  bool wait_sent(harness::Simulator& sim, size_t count, double timeout = 60) {
    return Sandbox::wait_for([&] { return sendit::lines_of(sim.command("sent")).size() >= count; }, timeout);
  }
};

TEST_F(SendPathTest, WebRequestGoesToTheDistinctNumbersInAscendingOrder) {
  harness::Simulator sim(box_);
  write_address_book();
  start_server(false);
  ASSERT_TRUE(wait_ready()) << log();
  EXPECT_EQ(request("send-sms /tmp/webreq",
                    job_query("Hello", "5550999^|^5550333^|^", "0^|^bob^|^5550444^|^Eve^|^", "staff^|^")),
            "");
  ASSERT_TRUE(wait_sent(sim, 5)) << log();
  EXPECT_EQ(sent_field(sim, "da"),
            (std::vector<std::string>{"5550111", "5550222", "5550333", "5550444", "5550999"}));
  EXPECT_EQ(sent_field(sim, "text"), std::vector<std::string>(5, "Hello"));
  EXPECT_FALSE(box_.exists("/tmp/webreq"));
  // The outbox writer got the record with the recipients as the request named them.
  ASSERT_TRUE(harness::wait_standin(box_, "outbox-writer", "add /var/tmp/outbox", 10));
}

TEST_F(SendPathTest, ApiRequestIsTakenAndThenGetsTheModemsFinalState) {
  harness::Simulator sim(box_);
  start_server(false);
  ASSERT_TRUE(wait_ready()) << log();
  EXPECT_EQ(request("send-sms api /tmp/apireq-5-0-2", job_query("api text", "5550123^|^")), "");
  ASSERT_TRUE(wait_status(5, 0)) << log();
  // Status 2 came first, when the server took the job.
  const std::string l = log();
  size_t taken = l.find("Changing job status. Msg ID: 5, Status: 2");
  size_t done = l.find("Changing job status. Msg ID: 5, Status: 0");
  ASSERT_NE(taken, std::string::npos);
  EXPECT_LT(taken, done);
  EXPECT_EQ(sent_field(sim, "da"), std::vector<std::string>{"5550123"});
  EXPECT_NE(box_.read_file("/var/config/api.conf").find("last-done=5\n"), std::string::npos);
}

TEST_F(SendPathTest, MissingGroupOfAnApiRequestGives606AndNoJob) {
  harness::Simulator sim(box_);
  write_address_book();
  start_server(false);
  ASSERT_TRUE(wait_ready()) << log();
  EXPECT_EQ(request("send-sms api /tmp/apireq-6-0-2", job_query("t", "", "", "staff^|^nosuch^|^")), "");
  ASSERT_TRUE(wait_status(6, 606)) << log();
  // No job went out: the next request is handed on at once, and only it is sent.
  EXPECT_EQ(request("send-sms /tmp/webreq", job_query("after", "5550777^|^")), "");
  ASSERT_TRUE(wait_sent(sim, 1));
  EXPECT_EQ(sent_field(sim, "da"), std::vector<std::string>{"5550777"});
}

TEST_F(SendPathTest, RequestsWhileMdmlinkIsBusyAreStoredAndGoHighestPriorityFirst) {
  harness::Simulator sim(box_);
  start_server(false);
  ASSERT_TRUE(wait_ready()) << log();
  // A slow modem keeps the first job's three messages going for a while.
  ASSERT_EQ(sim.command("set send-delay 20"), "OK");
  EXPECT_EQ(request("send-sms /tmp/first", job_query("first", "5550001^|^5550002^|^5550003^|^")), "");
  ASSERT_TRUE(sim.wait_for_command("AT+CMGS", 30));
  for (int priority : {1, 2, 3}) {
    const std::string name = "/tmp/busy" + std::to_string(priority) + "-0-0-" + std::to_string(priority);
    EXPECT_EQ(request("send-sms " + name, job_query("p" + std::to_string(priority), "555010" +
                                                        std::to_string(priority) + "^|^")),
              "OK")
        << "stored while mdmlink is busy";
  }
  EXPECT_EQ(box_.read_file("/var/run/job_stats_file"), "3\n1\n1\n1\n0\n1");
  ASSERT_EQ(sim.command("set send-delay 0.2"), "OK");
  ASSERT_TRUE(wait_sent(sim, 6)) << log();
  EXPECT_EQ(sent_field(sim, "text"),
            (std::vector<std::string>{"first", "first", "first", "p3", "p2", "p1"}));
  EXPECT_TRUE(Sandbox::wait_for(
      [&] { return box_.read_file("/var/run/job_stats_file") == "0\n0\n0\n0\n0\n4"; }, 10));
}

TEST_F(SendPathTest, FullDatabaseRefusesWith608UntilARowIsDispatched) {
  // A database grown past 4 MB by one stored job of priority 1.
  ASSERT_EQ(::mkdir(box_.path("/var/Jobs").c_str(), 0755), 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(box_.path("/var/Jobs/PendingJobs.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "create table job_table (job_header varchar(300), modem_index INTEGER, "
                             "priority INTEGER,  dt_time datetime, job_data varchar(5120))",
                         nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string big = "tester)|(0)|(6)|(filler" + std::string(4300000, 'x') + ")|(" +
                          section("NUMBER:", "5550888^|^") + ")|(NAME:0:)|(GROUP:0:";
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "insert into job_table values ('send-sms /tmp/filler-0-0-1', 0, 1, 't', ?)",
                               -1, &st, nullptr), SQLITE_OK);
  sqlite3_bind_text(st, 1, big.data(), static_cast<int>(big.size()), SQLITE_STATIC);
  ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
  sqlite3_finalize(st);
  sqlite3_close(db);

  // The modem does not get ready: everything is stored, or refused.
  harness::SimulatorOptions options;
  options.extra_args = {"--ready-wind", "none"};
  harness::Simulator sim(box_, options);
  start_server(false);
  // mdmlink waits for the modem's ready indication after its initialisation.
  ASSERT_TRUE(sim.wait_for_command("AT+WIND=9", 30)) << log();
  EXPECT_EQ(request("send-sms api /tmp/apireq-8-0-2", job_query("t", "5550999^|^")), "OK");
  EXPECT_EQ(status_of(8), 608);
  EXPECT_TRUE(box_.exists("/var/Jobs/jobfull"));
  EXPECT_FALSE(box_.exists("/tmp/apireq-8-0-2"));

  // Once ready, the stored job goes out, and its deletion ends the full state.
  ASSERT_EQ(sim.command("wind 4"), "OK");
  ASSERT_TRUE(wait_sent(sim, 1)) << log();
  EXPECT_EQ(sent_field(sim, "text"), std::vector<std::string>{"filler"});
  EXPECT_TRUE(Sandbox::wait_for([&] { return !box_.exists("/var/Jobs/jobfull"); }, 10));
}

TEST_F(SendPathTest, HttpClientTakesAStoredJobAndThenHearsNojobs) {
  box_.write_file("/var/config/http_server_conf", "status=enable\n");
  harness::SimulatorOptions options;
  options.extra_args = {"--ready-wind", "none"};  // mdmlink never asks for work
  harness::Simulator sim(box_, options);
  start_server(false);
  ASSERT_TRUE(harness::wait_standin(box_, "http-client", "got NOJOBS", 20)) << log();
  EXPECT_EQ(request("send-sms api /tmp/apireq-9-0-2", job_query("via http", "5550999^|^")), "OK");
  ASSERT_TRUE(harness::wait_standin(box_, "http-client", "id=9", 20)) << log();
  // Its outcome report ("LB_OK request 9 1 1") completes the job; the next ask gets NOJOBS.
  ASSERT_TRUE(wait_status(9, 6)) << log();
  ASSERT_TRUE(harness::wait_standin(box_, "outbox-writer", "add /var/tmp/outbox", 10));
  auto events = harness::standin_events(box_, "http-client");
  auto job = std::find_if(events.begin(), events.end(),
                          [](const std::string& e) { return e.find("got job") == 0; });
  ASSERT_NE(job, events.end());
  EXPECT_NE(job->find("-9-0-2api id=9"), std::string::npos) << *job;
  EXPECT_TRUE(harness::Sandbox::wait_for(
      [&] {
        auto e = harness::standin_events(box_, "http-client");
        return std::count(e.begin(), e.end(), "got NOJOBS") >= 2;
      },
      20));
  EXPECT_TRUE(sendit::lines_of(sim.command("sent")).empty()) << "nothing went through mdmlink";
}

TEST_F(SendPathTest, StoredRowsOfAKilledServerGoOutAfterItsRestart) {
  harness::Simulator sim(box_);
  start_server(true);  // the stand-in mdmlink never asks for work
  EXPECT_EQ(request("send-sms /tmp/keep2-0-0-2", job_query("second", "5550002^|^")), "OK");
  EXPECT_EQ(request("send-sms /tmp/keep3-0-0-3", job_query("first", "5550003^|^")), "OK");
  ASSERT_EQ(::kill(server_, SIGKILL), 0);
  box_.wait_exit(server_, 10);
  ::unlink(box_.path("/bin/mdmlink").c_str());
  ASSERT_EQ(::symlink((harness::build_dir() + "/mdmlink/mdmlink").c_str(), box_.path("/bin/mdmlink").c_str()), 0);
  start_server(false);
  ASSERT_TRUE(wait_sent(sim, 2)) << log();
  EXPECT_EQ(sent_field(sim, "text"), (std::vector<std::string>{"first", "second"}));
}

TEST_F(SendPathTest, RequestPathsOutsideTheRequestDirectoriesDeleteNothing) {
  harness::Simulator sim(box_);
  const std::string text = job_query("secret", "5550666^|^");
  box_.write_file("/var/config/keep", text);
  ASSERT_EQ(::symlink(box_.path("/var/config/keep").c_str(), box_.path("/tmp/link-3-0-2").c_str()), 0);
  start_server(false);
  ASSERT_TRUE(wait_ready()) << log();
  for (const char* c : {"send-sms api /tmp/link-3-0-2", "send-sms /var/config/keep",
                        "send-sms /tmp/../var/config/keep", "send-sms api3 /var/config/keep"}) {
    ask(c);
  }
  EXPECT_EQ(box_.read_file("/var/config/keep"), text);
  EXPECT_TRUE(box_.exists("/tmp/link-3-0-2"));
  EXPECT_EQ(status_of(3), 4);
  EXPECT_NE(log().find("Request path refused (a symbolic link): [/tmp/link-3-0-2]"), std::string::npos);
  // Nothing was sent; a proper request still is.
  EXPECT_EQ(request("send-sms /tmp/webreq", job_query("fine", "5550555^|^")), "");
  ASSERT_TRUE(wait_sent(sim, 1));
  EXPECT_EQ(sent_field(sim, "text"), std::vector<std::string>{"fine"});
}

}  // namespace
}  // namespace msgcore_test
