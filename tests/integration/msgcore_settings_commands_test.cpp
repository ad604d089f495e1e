// The settings commands over the real command socket: the international
// dialing rule, the orders to the modem processes, cancelling queued jobs and
// switching the http-client, as the settings files and the peers see them.
// The test stands in for the mdmlink command port and the listener on UDP
// port 32000.
#include <sqlite3.h>
#include <sys/shm.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "tests/integration/command_fixture.h"

namespace msgcore_test {
namespace {

using harness::DatagramSink;
using harness::Sandbox;
using harness::UdpPeer;

class SettingsCommandTest : public CommandFixture {
 protected:
  // The text of the next datagram (zero padding dropped), "" when none comes.
  static std::string next_text(UdpPeer& peer, double timeout = 5) {
    std::string d;
    if (!peer.receive(&d, timeout)) return "";
    // Building from c_str() cuts at the first NUL, which drops the padding. A datagram that starts
    // with a NUL therefore also reads as "", just like a timeout.
    return std::string(d.c_str());
  }
};

constexpr const char* kDialing = "/var/config/international_dialing";

TEST_F(SettingsCommandTest, InternationalDialingIsWrittenAndSentToTheModem) {
  box_.write_file(kDialing, "int-dialing=enable\nmax-digits=12\n");
  start_with_book("");
  UdpPeer modem(box_, 40403);
  expect_cases({
      {"get-sms international-dialing dialing^|^", "checked"},
      {"get-sms international-dialing max-digits^|^", "12"},
      {"get-sms international-dialing other^|^", "ERROR"},
      {"get-sms international-dialing dialing", "ERROR"},
      {"add-sms international-dialing dialing^|^disable^|^", "SUCCESS"},
  });
  // Disabling also resets max-digits, so 12 becomes 0 in the file, and the modem is sent that 0.
  EXPECT_EQ(box_.read_file(kDialing), "int-dialing=disable\nmax-digits=0\n");
  EXPECT_EQ(next_text(modem), "cmd set_international_num_dial 0");
  // A disabled rule reads back as an empty reply, not as a word. The digit limit can still be set
  // while dialing is disabled, and int-dialing stays as it was.
  expect_cases({
      {"get-sms international-dialing dialing^|^", ""},
      {"add-sms international-dialing max-digits^|^14^|^", "SUCCESS"},
      {"get-sms international-dialing max-digits^|^", "14"},
  });
  EXPECT_EQ(box_.read_file(kDialing), "int-dialing=disable\nmax-digits=14\n");
  EXPECT_EQ(next_text(modem), "cmd set_international_num_dial 14");
  // Values that mean nothing, or that would add lines, change nothing.
  expect_cases({
      {"add-sms international-dialing dialing^|^maybe^|^", "ERROR"},
      {"add-sms international-dialing dialing^|^enable\nmax-digits=5^|^", "ERROR"},
      {"add-sms international-dialing max-digits^|^-3^|^", "ERROR"},
      {"add-sms international-dialing max-digits^|^12a^|^", "ERROR"},
      {"add-sms international-dialing other^|^1^|^", "ERROR"},
      {"add-sms international-dialing dialing^|^", "ERROR"},
  });
  EXPECT_EQ(box_.read_file(kDialing), "int-dialing=disable\nmax-digits=14\n");
  // The wait is short because silence is expected: none of the six refused commands may reach the
  // modem.
  EXPECT_EQ(next_text(modem, 0.5), "");
}

TEST_F(SettingsCommandTest, InternationalDialingWithoutItsLinesOrItsFile) {
  start_with_book("");
  UdpPeer modem(box_, 40403);
  // Without the file a read fails, and a write is refused instead of creating it.
  expect_cases({
      {"get-sms international-dialing dialing^|^", "ERROR"},
      {"add-sms international-dialing max-digits^|^9^|^", "ERROR"},
  });
  EXPECT_FALSE(box_.exists(kDialing));
  box_.write_file(kDialing, "# kept\n");
  // With the file present but its lines absent, the two reads differ: dialing gives a parse error,
  // max-digits gives 0. Each write then appends its missing line, so the lines end up in the order
  // of the commands, after the existing text.
  expect_cases({
      {"get-sms international-dialing dialing^|^", "Invalid String to Parse"},
      {"get-sms international-dialing max-digits^|^", "0"},
      {"add-sms international-dialing max-digits^|^9^|^", "SUCCESS"},
      {"add-sms international-dialing dialing^|^enable^|^", "SUCCESS"},
  });
  EXPECT_EQ(box_.read_file(kDialing), "# kept\nmax-digits=9\nint-dialing=enable\n");
  EXPECT_EQ(next_text(modem), "cmd set_international_num_dial 9");
  // Enabling sends the stored digit limit, not an on/off value, hence a second 9.
  EXPECT_EQ(next_text(modem), "cmd set_international_num_dial 9");
}

TEST_F(SettingsCommandTest, OrdersToTheModemProcess) {
  start_with_book("");
  UdpPeer modem(box_, 40403);
  UdpPeer listener(box_, 32000);
  expect_cases({{"add-sms modem set AT+CSQ 1", "SUCCESS"}});
  std::string d;
  ASSERT_TRUE(listener.receive(&d, 5));
  // The explicit length keeps the terminator in the comparison: 32 characters plus the NUL make 33
  // bytes.
  EXPECT_EQ(d, std::string("set signal_strength_cmd 1 AT+CSQ", 33));  // with its NUL
  ASSERT_TRUE(modem.receive(&d, 5));
  // The modem's datagram has a fixed size of 100 bytes whatever the command's length, so its text
  // is compared only up to the first NUL.
  EXPECT_EQ(d.size(), 100u);
  EXPECT_EQ(std::string(d.c_str()), "cmd signal_strength_cmd AT+CSQ");
  // The modem number may also follow the word "modem", and the AT command may itself contain "="
  // and a comma.
  expect_cases({{"add-sms modem set AT+CCED=0,1 modem 1", "SUCCESS"}});
  EXPECT_EQ(next_text(listener), "set signal_strength_cmd 1 AT+CCED=0,1");
  EXPECT_EQ(next_text(modem), "cmd signal_strength_cmd AT+CCED=0,1");
  expect_cases({
      // A second command on the same line, no AT command, no such modem, fields missing.
      {"add-sms modem set AT+CSQ\r\nAT+CMGD=1,4 1", "ERROR"},
      {"add-sms modem set CSQ 1", "ERROR"},
      {"add-sms modem set AT+CSQ 2", "ERROR"},
      {"add-sms modem set AT+CSQ 0", "ERROR"},
      {"add-sms modem set", "ERROR"},
      {"sms-modem-reset 2", "ERROR"},
      {"sms-modem-reset x", "ERROR"},
      {"sms-modem-reset 1", "SUCCESS"},
  });
  // Datagrams queue in the socket, so anything sent by the refused commands would be read here
  // ahead of the reset.
  EXPECT_EQ(next_text(modem), "cmd reset_modem");
  EXPECT_EQ(next_text(modem, 0.3), "");
  EXPECT_EQ(next_text(listener, 0.3), "");
}

// Rows of the given priorities in the server's job database.
void store_jobs(const Sandbox& box, const std::vector<int>& priorities) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(box.path("/var/Jobs/PendingJobs.db").c_str(), &db), SQLITE_OK);
  // The running server uses the same database, so wait up to five seconds for a lock instead of
  // failing at once.
  sqlite3_busy_timeout(db, 5000);
  for (int p : priorities) {
    // The insert names no columns: job_table must already exist, and the values must follow its
    // column order, with the priority third.
    std::string sql = "insert into job_table values ('send-sms /tmp/r', 0, " + std::to_string(p) +
                      ", '25/01/01:00:00:00', 'data')";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  }
  sqlite3_close(db);
}

std::string stored_priorities(const Sandbox& box) {
  sqlite3* db = nullptr;
  std::string out;
  // A distinct text keeps a failed open from passing as an empty table, which gives "".
  if (sqlite3_open(box.path("/var/Jobs/PendingJobs.db").c_str(), &db) != SQLITE_OK) return "(no database)";
  sqlite3_busy_timeout(db, 5000);
  // The priorities are joined in ascending order without separators, so rows 3, 1, 3 give "133".
  sqlite3_exec(
      db, "select priority from job_table order by priority",
      [](void* o, int, char** v, char**) {
        *static_cast<std::string*>(o) += v[0];
        // A nonzero return would stop the query after the first row.
        return 0;
      },
      &out, nullptr);
  sqlite3_close(db);
  return out;
}

std::vector<std::string> job_stats(const Sandbox& box) {
  std::vector<std::string> lines;
  std::istringstream in(box.read_file("/var/run/job_stats_file"));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST_F(SettingsCommandTest, CancellingQueuedJobs) {
  start_with_book("");
  store_jobs(box_, {1, 2, 2, 3, 3});
  // A high-priority flag raised, as storing the priority-3 rows does.
  int segment = shmget(box_.key(12), 0, 0);
  // With size 0 and no flags, shmget only finds an existing segment, so this fails unless the
  // segment was created beforehand.
  ASSERT_GE(segment, 0);
  auto* flags = static_cast<uint16_t*>(shmat(segment, nullptr, 0));
  // shmat reports failure as -1 cast to a pointer, not as null.
  ASSERT_NE(flags, reinterpret_cast<uint16_t*>(-1));
  flags[0] = 1;
  expect_cases({{"sms-jobs-cancel 2", "SUCCESS"}});
  EXPECT_EQ(stored_priorities(box_), "133");
  std::vector<std::string> stats = job_stats(box_);
  ASSERT_EQ(stats.size(), 6u);
  EXPECT_EQ(stats[0], "3");  // total: the rows left
  EXPECT_EQ(stats[2], "0");  // priority 2
  // The flag must stay up, since two priority-3 rows are still waiting.
  EXPECT_EQ(flags[0], 1);
  EXPECT_TRUE(harness::wait_standin(box_, "api_stats_cleanup", "ran args=[2]", 5));
  expect_cases({
      {"sms-jobs-cancel -1", "ERROR"},
      {"sms-jobs-cancel two", "ERROR"},
      {"sms-jobs-cancel ", "ERROR"},
  });
  EXPECT_EQ(stored_priorities(box_), "133");
  // Priority -1 is answered with ERROR, yet its cleanup still runs.
  EXPECT_TRUE(harness::wait_standin(box_, "api_stats_cleanup", "ran args=[-1]", 5));
  expect_cases({{"sms-jobs-cancel 3", "SUCCESS"}});
  EXPECT_EQ(stored_priorities(box_), "1");
  EXPECT_EQ(flags[0], 0);  // no priority-3 job waits any more
  // Priority 0 cancels whatever is left, here the priority-1 row.
  expect_cases({{"sms-jobs-cancel 0", "SUCCESS"}});
  EXPECT_EQ(stored_priorities(box_), "");
  EXPECT_EQ(job_stats(box_), (std::vector<std::string>{"0", "0", "0", "0", "0", "0"}));
  shmdt(flags);
  ASSERT_TRUE(harness::wait_standin(box_, "api_stats_cleanup", "ran args=[0]", 5));
  size_t cleanups = 0;
  for (const std::string& e : harness::standin_events(box_, "api_stats_cleanup"))
    if (e.find("ran args=") == 0) ++cleanups;
  // The four are the cleanups for 2, -1, 3 and 0; "two" and the empty argument add none.
  EXPECT_EQ(cleanups, 4u) << "the refused priorities start no cleanup";
}

constexpr const char* kHttpConf = "/var/config/http_server_conf";

TEST_F(SettingsCommandTest, HttpClientTimeOut) {
  box_.write_file(kHttpConf, "status=disable\ntimeout=10\n");
  start_with_book("");
  DatagramSink timer(box_, "/var/run/UNIXSOCKETHTTP");
  // The value must be followed by a space: the same command without it is a parse error, not a
  // setting.
  expect_cases({
      {"set-sms-http set-sms-timer 30 ", "SUCCESS"},
      {"set-sms-http set-sms-timer 3x ", "ERROR"},
      {"set-sms-http set-sms-timer 30", "Invalid String to Parse"},
      {"set-sms-http set-sms-clock 1 ", "ERROR"},
      {"set-sms-http ", "Invalid String to Parse"},
  });
  std::string d;
  ASSERT_TRUE(timer.receive(&d, 5));
  // Two spaces precede the value, and the length 21 counts 20 characters plus the NUL.
  EXPECT_EQ(d, std::string("set-sms-timer  30^|^", 21));
  EXPECT_FALSE(timer.receive(&d, 0.3));
  EXPECT_EQ(box_.read_file(kHttpConf), "status=disable\ntimeout=30\n");
}

TEST_F(SettingsCommandTest, SwitchingTheHttpClientOnAndOff) {
  box_.write_file(kHttpConf, "timeout=10\nstatus=disable\n");
  start_with_book("");
  DatagramSink inbox(box_, "/var/run/INBOXSQL_SMS");
  // Builds the expected message as raw bytes: two 32-bit integers in host byte order, eight bytes
  // in all. Its first four bytes also serve below as the pid file's content for -1.
  auto record = [](int32_t type, int32_t value) {
    int32_t r[2] = {type, value};
    return std::string(reinterpret_cast<char*>(r), sizeof r);
  };
  expect_cases({{"set-sms-http set-sms-status enable ", "SUCCESS"}});
  EXPECT_EQ(box_.read_file(kHttpConf), "timeout=10\nstatus=enable\n");
  std::string d;
  ASSERT_TRUE(inbox.receive(&d, 5));
  EXPECT_EQ(d, record(4, 1));
  ASSERT_TRUE(harness::wait_standin(box_, "http-client", "ran", 10)) << log();
  // The client may report its run before its pid is stored, so poll until the file holds four
  // bytes other than -1, the value it has when no client runs.
  ASSERT_TRUE(Sandbox::wait_for([&] { return box_.read_file("/var/run/httpclient_pid").size() == 4 &&
                                             box_.read_file("/var/run/httpclient_pid") != record(-1, 0).substr(0, 4); },
                                10));
  EXPECT_TRUE(wait_log("Starting Http-Client", 5));
  expect_cases({
      {"set-sms-http set-sms-status enable ", "SUCCESS"},  // already on: nothing more
      {"set-sms-http set-sms-status maybe ", "ERROR"},
      {"set-sms-http set-sms-status disable ", "SUCCESS"},
  });
  ASSERT_TRUE(inbox.receive(&d, 5));
  // This being the next message shows that neither the repeated enable nor "maybe" sent one.
  EXPECT_EQ(d, record(4, 0));
  EXPECT_TRUE(harness::wait_standin(box_, "http-client", "stopped", 10));
  EXPECT_EQ(box_.read_file("/var/run/httpclient_pid"), record(-1, 0).substr(0, 4));
  EXPECT_EQ(box_.read_file(kHttpConf), "timeout=10\nstatus=disable\n");
  size_t runs = 0;
  for (const std::string& e : harness::standin_events(box_, "http-client"))
    if (e.find("ran") == 0) ++runs;
  EXPECT_EQ(runs, 1u);
}

// Unlike a change from disable to enable, adding a missing status line starts no client.
TEST_F(SettingsCommandTest, EnablingWithoutAFormerStatusOnlyWritesIt) {
  box_.write_file(kHttpConf, "timeout=10\n");
  start_with_book("");
  expect_cases({{"set-sms-http set-sms-status enable ", "SUCCESS"}});
  EXPECT_EQ(box_.read_file(kHttpConf), "timeout=10\nstatus=enable\n");
  // An absence cannot be waited for, so allow a wrongly started client some time to leave an
  // event.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(harness::standin_events(box_, "http-client").empty());
}

}  // namespace
}  // namespace msgcore_test
