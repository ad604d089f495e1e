// A job announced to an mdmlink that dies before reading it: the restarted
// mdmlink gets it (the dead one never listed it as unfinished), whether the
// server restarts mdmlink itself or the server was killed too and started again.
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "common/encoding.h"
#include "tests/integration/msgcore_support.h"
#include "tests/integration/send_gateway.h"

namespace msgcore_test {
namespace {

using harness::Sandbox;

// Runs one statement on the sandbox's job database; the first column of its
// last row, or "" when it has none.
std::string on_job_database(const Sandbox& box, const std::string& statement) {
  sqlite3* db = nullptr;
  std::string value;
  if (sqlite3_open(box.path("/var/Jobs/PendingJobs.db").c_str(), &db) == SQLITE_OK) {
    sqlite3_exec(
        db, statement.c_str(),
        [](void* out, int, char** columns, char**) {
          *static_cast<std::string*>(out) = columns[0] != nullptr ? columns[0] : "";
          return 0;
        },
        &value, nullptr);
  }
  sqlite3_close(db);
  return value;
}

// Running: there and not a zombie.
bool alive(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

class HandoverTest : public ServerFixture {
 protected:
  HandoverTest() : ServerFixture(40) {}
  void SetUp() override {
    std::string stat(4, '\0');
    for (uint32_t id = 1; id < 10; ++id) {
      stat.append(reinterpret_cast<const char*>(&id), 4);
      stat.append(68, '\0');
    }
    box_.write_file("/var/config/api_stat.st", stat);
    harness::start_standins(box_);
  }
  // The stand-in mdmlink asks for work but never reads its command port: the
  // job handed to it stays unread.
  void hand_a_job_to_a_deaf_mdmlink() {
    start_server(true);
    box_.write_file("/var/run/fake_mdmlink_go", "");
    ASSERT_TRUE(Sandbox::wait_for([&] { return ask("send-sms /tmp/probe").empty(); }, 20)) << log();
    const std::string text = "handed over";
    box_.write_file("/tmp/apireq-5-0-2", "tester)|(0)|(" + std::to_string(text.size()) + ")|(" + text +
                                             ")|(NUMBER:10:5550123^|^)|(NAME:0:)|(GROUP:0:");
    ASSERT_EQ(ask("send-sms api /tmp/apireq-5-0-2"), "");
    ASSERT_TRUE(wait_log("Send message to MDMLINK. Str: [api /tmp/", 10)) << log();
  }
  void use_the_real_mdmlink() {
    ::unlink(box_.path("/bin/mdmlink").c_str());
    ASSERT_EQ(::symlink((harness::build_dir() + "/mdmlink/mdmlink").c_str(), box_.path("/bin/mdmlink").c_str()), 0);
  }
  bool wait_sent_text(harness::Simulator& sim, const std::string& text) {
    return Sandbox::wait_for([&] { return sim.command("sent").find("text=" + text) != std::string::npos; }, 60);
  }
};

TEST_F(HandoverTest, JobOfAnMdmlinkKilledBeforeReadingItGoesToTheRestartedOne) {
  harness::Simulator sim(box_);
  hand_a_job_to_a_deaf_mdmlink();
  use_the_real_mdmlink();
  const int deaf = pid_record().pid;
  ASSERT_GT(deaf, 0);
  ASSERT_EQ(::kill(deaf, SIGKILL), 0);
  ASSERT_TRUE(wait_sent_text(sim, "handed over")) << log();
  EXPECT_TRUE(wait_log("Changing job status. Msg ID: 5, Status: 0", 20)) << log();
  EXPECT_EQ(sendit::lines_of(sim.command("sent")).size(), 1u);
}

TEST_F(HandoverTest, JobOfAKilledServerAndMdmlinkGoesOutAfterTheRestart) {
  harness::Simulator sim(box_);
  hand_a_job_to_a_deaf_mdmlink();
  ASSERT_EQ(::kill(server_, SIGKILL), 0);
  box_.wait_exit(server_, 10);
  use_the_real_mdmlink();
  start_server(false);  // ends the deaf stand-in, starts the real mdmlink
  ASSERT_TRUE(wait_sent_text(sim, "handed over")) << log();
  EXPECT_EQ(sendit::lines_of(sim.command("sent")).size(), 1u);
}

// mdmlink killed with the job unread, and the server killed too before the
// new mdmlink asked for work: the job the server held for it still goes out.
TEST_F(HandoverTest, JobHeldForARestartedMdmlinkSurvivesAKilledServer) {
  harness::Simulator sim(box_);
  hand_a_job_to_a_deaf_mdmlink();
  ::unlink(box_.path("/var/run/fake_mdmlink_go").c_str());  // the next stand-in never asks for work
  ASSERT_EQ(::kill(pid_record().pid, SIGKILL), 0);
  ASSERT_TRUE(wait_log("The stopped mdmlink never took a job", 20)) << log();
  ASSERT_EQ(::kill(server_, SIGKILL), 0);
  box_.wait_exit(server_, 10);
  use_the_real_mdmlink();
  start_server(false);
  ASSERT_TRUE(wait_sent_text(sim, "handed over")) << log();
  EXPECT_EQ(sendit::lines_of(sim.command("sent")).size(), 1u);
}

// An announcement dropped from mdmlink's full command port: the server
// announces the job again while mdmlink has not taken it (here the test holds
// the command port and takes nothing), and stops once mdmlink lists the job.
TEST_F(HandoverTest, JobNotTakenIsAnnouncedAgainUntilMdmlinkListsIt) {
  harness::UdpPeer port(box_, 40403);
  hand_a_job_to_a_deaf_mdmlink();
  std::string first;
  ASSERT_TRUE(port.receive(&first, 5));
  const std::string announced(first.c_str());  // "api <path>", sent with its zero byte
  ASSERT_EQ(announced.compare(0, 9, "api /tmp/"), 0) << announced;
  std::string again;
  ASSERT_TRUE(port.receive(&again, 10)) << log();  // 60 logical seconds: 1.5 s at this scale
  EXPECT_EQ(again, first);
  EXPECT_EQ(log_count("mdmlink has not taken a job announced"), 1u) << log();
  ASSERT_TRUE(port.receive(&again, 10)) << log();  // after twice the wait
  EXPECT_TRUE(wait_log("mdmlink has not taken a job announced 12", 2)) << log();

  box_.write_file("/var/run/unfinished_jobs", announced.substr(4) + "\n");  // taken
  while (port.receive(&again, 0.2)) {
  }
  EXPECT_FALSE(port.receive(&again, 4)) << "announced again after it was taken: " << again;
}

// A server killed after it handed a stored job to mdmlink and before it
// deleted the job's row: the next server finds the row named with the handed
// job and deletes it, so that the job is not made and sent a second time.
TEST_F(HandoverTest, StoredRowOfAJobHandedBeforeTheServerStoppedIsDeleted) {
  ASSERT_EQ(::mkdir(box_.path("/var/Jobs").c_str(), 0755), 0);
  on_job_database(box_,
                  "create table job_table (job_header varchar(300), modem_index INTEGER, priority INTEGER,  "
                  "dt_time datetime, job_data varchar(5120));"
                  "insert into job_table values ('send-sms api /tmp/apireq-6-0-2', 0, 2, '26/12/21:05:30:00', "
                  "'tester)|(0)|(4)|(once)|(NUMBER:10:5550123^|^)|(NAME:0:)|(GROUP:0:');"
                  "insert into job_table values ('send-sms api /tmp/apireq-7-0-2', 0, 2, '26/12/21:05:30:01', "
                  "'tester)|(0)|(5)|(still)|(NUMBER:10:5550124^|^)|(NAME:0:)|(GROUP:0:');");
  const std::string job = "/tmp/smsjobHanded-6-0-2";
  box_.write_file(job, "a job file");
  const std::string origin = hex_of("send-sms api /tmp/apireq-6-0-2") + " 2 0 " + hex_of("26/12/21:05:30:00");
  box_.write_file("/var/run/mdmlink_handed_jobs",
                  job + "\t" + hex_of("api " + job + std::string(1, '\0')) + "\t" + origin + "\n");
  start_server(true);
  EXPECT_EQ(log_count("Stored job handed to mdmlink before the server stopped; taken off the job database: "
                      "[send-sms api /tmp/apireq-6-0-2]"),
            1u)
      << log();
  EXPECT_EQ(on_job_database(box_, "select count(*) from job_table"), "1");
  EXPECT_EQ(on_job_database(box_, "select job_header from job_table"), "send-sms api /tmp/apireq-7-0-2");
  EXPECT_NE(box_.read_file("/var/run/mdmlink_handed_jobs").find(job), std::string::npos);  // still held
}

// A server killed right after it started mdmlink again, before the child
// wrote its pid record: the next server still finds that child and ends it,
// so that only one modem process runs.
TEST_F(HandoverTest, ChildOfAServerKilledBeforeTheChildWasUpIsEndedByTheNextServer) {
  start_server(true);
  ASSERT_TRUE(wait_starts(1, 20)) << log();
  box_.write_file("/var/run/fake_mdmlink_slow", "");
  ASSERT_EQ(::kill(pid_record().pid, SIGKILL), 0);
  ASSERT_TRUE(wait_starts(2, 20)) << log();
  ASSERT_EQ(::kill(server_, SIGKILL), 0);
  box_.wait_exit(server_, 10);
  const int orphan = std::atoi(fake_starts()[1].c_str());
  ::unlink(box_.path("/var/run/fake_mdmlink_slow").c_str());
  start_server(true);
  EXPECT_TRUE(Sandbox::wait_for([&] { return !alive(orphan); }, 10)) << "the orphan " << orphan << " still runs";
}

}  // namespace
}  // namespace msgcore_test
