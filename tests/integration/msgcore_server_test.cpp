// The server in a sandbox with a stand-in mdmlink: start-up, the command
// exchange, signals, the http-client reports, supervision and dial-out.
#include <signal.h>
#include <sys/shm.h>
#include <sys/stat.h>

#include <functional>

#include <chrono>
#include <thread>

#include "tests/integration/msgcore_support.h"

namespace msgcore_test {
namespace {

using harness::Sandbox;
using harness::UdpPeer;

// Runs the server in a sandbox and watches it from outside, through its replies, log lines, files,
// child processes and exit status. Commands go to UDP port 20205 as a length and then the text;
// http-client reports go to 20207 and are answered on 20208; mdmlink talks over a Unix socket. The
// pid table is the state most supervision tests share: they wait for a start and a non-zero pid
// before they signal anything, because the child comes up in its own time. Where nothing should
// happen, a test first waits for a log line proving that the check ran.
class ServerTest : public ServerFixture {};

TEST_F(ServerTest, StartUpPreparesFilesSegmentsAndStartsMdmlink) {
  start_server();
  ASSERT_TRUE(wait_starts(1, 10));
  // A recorded start has the device after its first space, so the text from there on is what
  // mdmlink was given as its argument.
  EXPECT_EQ(fake_starts()[0].substr(fake_starts()[0].find(' ') + 1), "/dev/ttyS0");
  ASSERT_TRUE(Sandbox::wait_for([&] { return pid_record().pid != 0; }, 10));
  EXPECT_EQ(pid_record().device, "/dev/ttyS0");
  EXPECT_EQ(box_.read_file("/var/run/wirelessmodems"), "/dev/ttyS0\n");
  EXPECT_EQ(box_.read_file("/var/run/mdmlink_pid_file").size(), 152u);
  EXPECT_EQ(box_.status_byte(0), '0');
  // Size 0 without IPC_CREAT looks up an existing segment and creates none, so this fails if the
  // server did not make it.
  int hp = shmget(box_.key(12), 0, 0);
  ASSERT_GE(hp, 0);
  struct shmid_ds ds;
  ASSERT_EQ(shmctl(hp, IPC_STAT, &ds), 0);
  // Linux reports the size asked for at creation, not the size rounded up to whole pages, so an
  // exact comparison works.
  EXPECT_EQ(ds.shm_segsz, 18u);
  EXPECT_TRUE(box_.exists("/var/Jobs/PendingJobs.db"));
  EXPECT_TRUE(box_.exists("/var/AddressBook/Address_Book"));
  EXPECT_EQ(box_.read_file("/var/run/init_address_book"), "");
  // The counters start as 24 zero bytes. The length has to be given, since a literal would end at
  // its first zero.
  EXPECT_EQ(box_.read_file("/var/config/sms_stats_file"), std::string(24, '\0'));
  EXPECT_EQ(box_.read_file("/var/run/trig_stat"), std::string(8, '\0'));
  // With no client started the file holds -1, as four raw bytes in host byte order and not as
  // text.
  int32_t minus_one = -1;
  EXPECT_EQ(box_.read_file("/var/run/httpclient_pid"), std::string(reinterpret_cast<char*>(&minus_one), 4));
  for (const char* s : {"/var/run/UNIXSOCKET", "/var/run/SQL_SMSTEMP", "/var/run/INBOXSQL_SMSTEMP"}) {
    EXPECT_TRUE(box_.exists(s)) << s;
  }
  EXPECT_NE(log().find("sql_sockfd:"), std::string::npos);
  EXPECT_NE(log().find("Non-polling is disabled, Don't monitor Http-Client."), std::string::npos);
}

TEST_F(ServerTest, RequestsWaitForTheFirstPJB) {
  start_server();
  ASSERT_TRUE(wait_starts(1, 10));
  // Before mdmlink asks for work a request is stored and answered "OK"...
  EXPECT_EQ(ask("send-sms /tmp/req-1"), "OK");
  box_.write_file("/var/run/fake_mdmlink_go", "");
  // ...after "P_JB" it would go to mdmlink and is answered with an empty datagram.
  ASSERT_TRUE(Sandbox::wait_for([&] { return ask("send-sms /tmp/req-2").empty(); }, 10));
}

TEST_F(ServerTest, CommandsGetTheirReplies) {
  start_server();
  struct Case {
    std::string command;
    std::string reply;
  } cases[] = {
      {"nospace", "Invalid String to Parse"},
      {"DialoutRequest", "ERROR:device name missing"},
      {"DialoutRelease /dev/ttyS0123456789", "ERROR:device name too long"},
      {"DialoutRequest ../../etc", "ERROR:not a device path"},
      {"CSVFILE", ""},
      {"CSVEXPORT", "/var/run/QZ_Address_Book.csv"},
  };
  // All cases run against one server, so each refusal must also leave it able to answer the next
  // command.
  for (const Case& c : cases) EXPECT_EQ(ask(c.command), c.reply) << c.command;
  // The path in the reply to CSVEXPORT is also left in this file, there with a line end.
  EXPECT_EQ(box_.read_file("/var/run/csv_export_file_location_file"), "/var/run/QZ_Address_Book.csv\n");
  EXPECT_EQ(box_.read_file("/var/config/httptimeout"), "3600");
  if (box_.exists("/sbin/create_address_book_tar")) {
    // The program runs on its own after the reply, so its log is waited for instead of read at
    // once.
    EXPECT_TRUE(Sandbox::wait_for([&] { return box_.exists("/var/log/standins/create_address_book_tar.log"); }, 5));
  }
}

TEST_F(ServerTest, TimeClientStartsOnceASecondAfterStartUp) {
  if (::access(box_.path("/bin/msntp").c_str(), X_OK) != 0) GTEST_SKIP() << "no time-client stand-in";
  start_server();
  ASSERT_TRUE(Sandbox::wait_for([&] { return box_.exists("/var/log/standins/msntp.log"); }, 10)) << log();
  // The log file appears with the first run, so the test must stay a while longer to catch a
  // second one.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // several logical seconds
  std::string ran = box_.read_file("/var/log/standins/msntp.log");
  size_t n = 0;
  // Counts the runs recorded; searching again from at + 1 steps past the match just found. A
  // client started again each second would give more than one.
  for (size_t at = ran.find("ran"); at != std::string::npos; at = ran.find("ran", at + 1)) ++n;
  EXPECT_EQ(n, 1u) << ran;
}

TEST_F(ServerTest, MalformedExchangesAreRefusedAndTheSenderStaysInStep) {
  start_server();
  // One socket serves all cases, since the server pairs a length with the command that follows
  // from the same sender.
  UdpPeer peer(box_);
  std::string reply;
  // "nospace" has 7 characters, so 40 announces more than arrives and 7 is exact. The good
  // exchanges after the bad ones show that no leftover datagram has shifted the pairing.
  struct Case {
    std::string length, command, reply;
  } cases[] = {
      {"123456", "nospace", "ERROR:command length of more than 5 digits"},
      {"abc", "nospace", "ERROR:invalid command length"},
      {"40", "nospace", "ERROR:command shorter than announced"},
      {"7", "nospace", "Invalid String to Parse"},
      // An empty command is paired with its length and answered like any other.
      {"5", "", "Invalid String to Parse"},
      {"0", "", "Invalid String to Parse"},
      {"7", "nospace", "Invalid String to Parse"},
  };
  for (const Case& c : cases) {
    // Both datagrams are sent even when the length is bad, and the server must consume both. If it
    // left the command waiting, "nospace" would be taken as the next length and the following
    // replies would be off by one.
    ASSERT_TRUE(peer.send_to(20205, c.length));
    ASSERT_TRUE(peer.send_to(20205, c.command));
    ASSERT_TRUE(peer.receive(&reply, 10)) << c.length;
    EXPECT_EQ(reply, c.reply) << c.length;
  }
}

TEST_F(ServerTest, MoreThan25WaitingCommandsAreAllAnsweredOverTwoPasses) {
  start_server();
  // Four senders with ten commands each make 40, more than the 25 of one pass, so at least two
  // passes are needed: 25 and then 15.
  constexpr int kSenders = 4, kEach = 10;
  std::vector<std::unique_ptr<UdpPeer>> peers;
  for (int i = 0; i < kSenders; ++i) peers.push_back(std::make_unique<UdpPeer>(box_));
  size_t passes_before = log_count("FIONREAD - n -");
  // While the server is stopped the datagrams pile up in its socket. Otherwise it could answer
  // them as they arrive and never have more than 25 waiting.
  ASSERT_EQ(::kill(server_, SIGSTOP), 0);
  for (int k = 0; k < kEach; ++k) {
    for (auto& p : peers) {
      p->send_to(20205, "7");
      p->send_to(20205, "nospace");
    }
  }
  ASSERT_EQ(::kill(server_, SIGCONT), 0);
  int answered = 0;
  // Each peer is read until its tenth reply; leaving the loop there avoids waiting out the
  // 5-second limit. If replies are missing, that limit ends the loop and the total below falls
  // short.
  for (auto& p : peers) {
    std::string reply;
    while (p->receive(&reply, 5)) {
      EXPECT_EQ(reply, "Invalid String to Parse");
      if (++answered % kEach == 0) break;
    }
  }
  EXPECT_EQ(answered, kSenders * kEach);
  // This line is logged once for each pass, so the difference counts the passes since the server
  // was stopped.
  EXPECT_GE(log_count("FIONREAD - n -") - passes_before, 2u);
}

TEST_F(ServerTest, EmptyDatagramsAreDrainedAndTheLoopDoesNotSpin) {
  start_server();
  UdpPeer peer(box_);
  // An empty datagram where a length is expected is dropped and not paired: the exchange that
  // follows must get its normal reply.
  ASSERT_TRUE(peer.send_to(20205, ""));
  std::string reply;
  ASSERT_TRUE(exchange(peer, "nospace", &reply, 5));
  EXPECT_EQ(reply, "Invalid String to Parse");
  EXPECT_TRUE(wait_log("Empty datagram on the command socket dropped.", 5));
  // An empty datagram of mdmlink is consumed too.
  harness::DatagramSink unused(box_, "/var/run/unused-peer");
  {
    // The socket is not bound to a path, so the server gets an empty datagram without a return
    // address.
    int s = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    struct sockaddr_un a;
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, box_.path("/var/run/UNIXSOCKET").c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(::sendto(s, "", 0, 0, reinterpret_cast<struct sockaddr*>(&a), sizeof a), 0);
    ::close(s);
  }
  ASSERT_TRUE(peer.send_to(20205, ""));
  // CPU time, not elapsed time, shows a spinning loop. An unread datagram keeps the socket
  // readable, so select would return at once each time and use most of the 1.5 seconds; a server
  // asleep stays far below 0.3.
  double before = cpu_seconds(server_);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  double used = cpu_seconds(server_) - before;
  std::printf("server CPU time over 1.5 s idle after empty datagrams: %.3f s\n", used);
  EXPECT_LT(used, 0.3) << "the loop spins";
  ASSERT_TRUE(exchange(peer, "nospace", &reply, 5));
  EXPECT_EQ(reply, "Invalid String to Parse");
}

TEST_F(ServerTest, SigusrOneSavesInTheNextPass) {
  // Without a time client no child ends during the test (its SIGCHLD would run the monitors).
  ::unlink(box_.path("/bin/msntp").c_str());
  start_server();
  // This file must exist before the signal: it is the request to save, and the server removes it
  // afterwards.
  box_.write_file("/var/run/save_flag_file", "");
  ASSERT_EQ(::kill(server_, SIGUSR1), 0);
  // save_flg_file, a different file from save_flag_file, is the trace of the save. The signal is
  // served in a later pass of the loop, so the text is waited for.
  ASSERT_TRUE(Sandbox::wait_for(
      [&] { return box_.read_file("/var/run/save_flg_file") == "save_flag==1\nafter strcpy,parse\n"; }, 10))
      << box_.read_file("/var/run/save_flg_file");
  EXPECT_TRUE(Sandbox::wait_for([&] { return !box_.exists("/var/run/save_flag_file"); }, 5));
  EXPECT_TRUE(wait_log("save-address-book: [", 5));
  // Only the save ran: no child check, no restart.
  EXPECT_EQ(log_count("setting check_child_flag"), 0u);
}

TEST_F(ServerTest, SigchldOnlyRunsTheMonitors) {
  start_server();
  ASSERT_TRUE(wait_starts(1, 10));
  ASSERT_TRUE(Sandbox::wait_for([&] { return pid_record().pid != 0; }, 10));
  // No child has ended here. The monitors still run and must find mdmlink alive, without saving
  // the book or starting a second mdmlink.
  ASSERT_EQ(::kill(server_, SIGCHLD), 0);
  EXPECT_TRUE(wait_log("MDMLINK process running.", 10));
  EXPECT_FALSE(box_.exists("/var/run/save_flg_file"));
  EXPECT_EQ(fake_starts().size(), 1u);
}

TEST_F(ServerTest, SigtermEndsTheServerWithStatusOne) {
  start_server();
  // The server catches the signal and exits with 1. A death by the signal itself would not give
  // this status; wait_exit, for one, reports such a death as 128 plus the signal number.
  EXPECT_EQ(box_.stop(server_, SIGTERM, 10), 1);
}

TEST_F(ServerTest, SigtermDuringADialoutWaitStillEndsTheServer) {
  // An mdmlink that does not end on SIGTERM: the dial-out waits for it until
  // the server's own SIGTERM ends the wait.
  box_.write_file("/var/run/fake_mdmlink_stubborn", "");
  start_server();
  ASSERT_TRUE(wait_starts(1, 10));  // up, and ignoring SIGTERM
  ASSERT_TRUE(Sandbox::wait_for([&] { return pid_record().pid != 0; }, 10));
  UdpPeer peer(box_);
  // The two datagrams are sent by hand because ask would wait for a reply, and none comes while
  // mdmlink refuses to end. The announced length is 25: 14 for the word, one space and 10 for the
  // device.
  peer.send_to(20205, std::to_string(std::strlen("DialoutRequest /dev/ttyS0")));
  peer.send_to(20205, "DialoutRequest /dev/ttyS0");
  // This line shows that the server has taken up the command; a SIGTERM sent earlier might reach
  // it before the wait begins.
  ASSERT_TRUE(box_.wait_syslog("device name[/dev/ttyS0]", 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // past the 2-second pause
  EXPECT_TRUE(box_.running(server_));
  // The limit of 5 seconds is the point of the test: the wait for mdmlink must notice the signal
  // and give up.
  EXPECT_EQ(box_.stop(server_, SIGTERM, 5), 1);
}

TEST_F(ServerTest, KilledMdmlinkIsRestartedWhenTheModemIsEnabled) {
  start_server(true, true);
  ASSERT_TRUE(wait_starts(1, 10));
  ASSERT_TRUE(Sandbox::wait_for([&] { return pid_record().pid != 0; }, 10));
  // The old pid is kept because the table is overwritten by the restart; comparing with it tells
  // the new child from the old record.
  int first = pid_record().pid;
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(wait_starts(2, 10)) << log();
  ASSERT_TRUE(Sandbox::wait_for([&] { return pid_record().pid != 0 && pid_record().pid != first; }, 10));
  EXPECT_NE(log().find("MDMLINK process not found. Pid: " + std::to_string(first)), std::string::npos);
}

TEST_F(ServerTest, KilledMdmlinkStaysDownWhenTheModemIsDisabled) {
  // The second argument leaves the modem disabled, which matters for a restart but not for the
  // first start.
  start_server(true, false);
  ASSERT_TRUE(wait_starts(1, 10));  // the first start does not ask
  ASSERT_TRUE(Sandbox::wait_for([&] { return pid_record().pid != 0; }, 10));
  ASSERT_EQ(::kill(pid_record().pid, SIGKILL), 0);
  // Waiting for the check to begin keeps the test from passing merely because the server has not
  // yet noticed the death.
  ASSERT_TRUE(wait_log("setting check_child_flag = 1", 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // several passes at scale 20
  EXPECT_EQ(fake_starts().size(), 1u);
}

TEST_F(ServerTest, DialoutStopsMdmlinkUntilTheRelease) {
  start_server();
  // The server notes its child's pid at once; the child is up once it says so.
  ASSERT_TRUE(wait_starts(1, 10));
  ASSERT_TRUE(Sandbox::wait_for([&] { return pid_record().pid != 0; }, 10));
  int first = pid_record().pid;
  EXPECT_EQ(ask("DialoutRequest /dev/ttyS0"), "");
  // While lent out, the record has pid 0 and dialout 1 but keeps its device name, which is how the
  // release can find it again.
  Record lent = pid_record();
  EXPECT_EQ(lent.pid, 0);
  EXPECT_EQ(lent.dialout, 1);
  EXPECT_EQ(lent.device, "/dev/ttyS0");
  EXPECT_TRUE(Sandbox::wait_for([&] { return ::kill(first, 0) != 0; }, 10)) << "mdmlink was not stopped";
  // Its death and any further SIGCHLD restart nothing while the device is lent out.
  ASSERT_EQ(::kill(server_, SIGCHLD), 0);
  // Pid 0 in this line proves that the monitor looked at the lent record and left it alone, so the
  // unchanged count of starts below means something.
  ASSERT_TRUE(wait_log("Invalid MDMLINK Pid or Device. Pid: 0", 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(fake_starts().size(), 1u);
  EXPECT_EQ(ask("DialoutRelease /dev/ttyS0"), "");
  // The release itself brings mdmlink back: this is the second start, and the record gets a new
  // pid with dialout cleared.
  ASSERT_TRUE(wait_starts(2, 10));
  ASSERT_TRUE(Sandbox::wait_for([&] { return pid_record().pid != 0; }, 10));
  EXPECT_EQ(pid_record().dialout, 0);
  EXPECT_EQ(fake_starts()[1].substr(fake_starts()[1].find(' ') + 1), "/dev/ttyS0");
}

TEST_F(ServerTest, NoCommandEndsTheServer) {
  start_server();
  ASSERT_TRUE(wait_starts(1, 10));
  // Without the pid table a dial-out can do nothing: refused, the server goes on.
  ASSERT_EQ(::unlink(box_.path("/var/run/mdmlink_pid_file").c_str()), 0);
  // An unknown device gets the same reply as a known one here, so the missing table is noticed
  // before the device is looked up.
  EXPECT_EQ(ask("DialoutRelease /dev/zzz"), "ERROR:pid table not available");
  EXPECT_EQ(ask("DialoutRequest /dev/ttyS0"), "ERROR:pid table not available");
  // Without room for the http time-out in force, the export changes nothing.
  box_.write_file("/var/config/httptimeout", "120\n");
  // A directory in place of the temporary file makes opening it for writing fail even for root,
  // whom file permissions would not stop.
  ASSERT_EQ(::mkdir(box_.path("/var/config/tmp_httptimeout").c_str(), 0755), 0);
  EXPECT_EQ(ask("CSVEXPORT"), "ERROR:cannot keep the http time-out");
  // The export normally sets the time-out to 3600, so 120 shows that it stopped before that step.
  EXPECT_EQ(box_.read_file("/var/config/httptimeout"), "120\n");
  EXPECT_TRUE(box_.running(server_));
  EXPECT_EQ(ask("nospace"), "Invalid String to Parse");
  EXPECT_EQ(fake_starts().size(), 1u);
}

TEST_F(ServerTest, WakeUpTraceIsWrittenOnlyWhenTracing) {
  start_server();  // level 5: tracing
  EXPECT_EQ(ask("nospace"), "Invalid String to Parse");
  EXPECT_TRUE(box_.wait_syslog("debug Above FDSET readfd:", 5));
  // At the default level (re-read once a minute: 60 logical seconds here)
  // a wake-up writes no line of its own.
  box_.write_file("/var/config/general_conf", "log_level=3\n");
  ASSERT_TRUE(Sandbox::wait_for([&] {
    ask("nospace");  // the level is re-read by a line that is logged
    return log_count("Read configured log level value: 3.") > 0;
  }, 10));
  // The count is taken after the new level is in force, so five more commands, each waking the
  // server, must leave it unchanged.
  size_t before = box_.syslog_count("debug Above FDSET");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ask("nospace"), "Invalid String to Parse");
  EXPECT_EQ(box_.syslog_count("debug Above FDSET"), before);
}

TEST_F(ServerTest, HttpClientReports) {
  start_server();
  // Answers go to the fixed port 20208 and not to the sender of a report, so the test needs one
  // socket to listen and another to report.
  UdpPeer client(box_, 20208);
  UdpPeer reporter(box_);
  std::string got;
  // Reports that change nothing: no answer at all.
  for (const char* r : {"LB_UP", "LB_OK LB_UP", "HELLO", "LB_OK status"}) {
    ASSERT_TRUE(reporter.send_to(20207, r));
  }
  // One wait after all four reports is enough, as an answer to any of them would be found here. It
  // also leaves the socket empty for the cases below.
  EXPECT_FALSE(client.receive(&got, 0.5)) << got;
  // The answer is seven bytes: the six letters and the terminating zero, which the explicit length
  // takes over from the literal.
  struct Case {
    const char* report;
    std::string answer;
  } cases[] = {
      {"LB_OK", std::string("NOJOBS", 7)},
      {"LB_OK request", std::string("NOJOBS", 7)},
      {"LB_OK request 17 2", std::string("NOJOBS", 7)},
      // Malformed reports are refused, but their request for a job is answered.
      {"LB_OK request 17", std::string("NOJOBS", 7)},
      {"LB_OK request 5 0 10.0.0.1:3", std::string("NOJOBS", 7)},
      {"LB_OK request 9 1", std::string("NOJOBS", 7)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(reporter.send_to(20207, c.report));
    ASSERT_TRUE(client.receive(&got, 5)) << c.report;
    EXPECT_EQ(got, c.answer) << c.report;
  }
  // An outcome without "request" asks for nothing.
  ASSERT_TRUE(reporter.send_to(20207, "LB_OK done 17 2"));
  EXPECT_FALSE(client.receive(&got, 0.5)) << got;
}

TEST_F(ServerTest, StartUpEndsAnEarlierMdmlinkOfThisRootOnly) {
  // An earlier mdmlink of this root, and a process that only pretends in the pid table.
  char self[4096];
  // The test program itself is linked in as /bin/mdmlink and plays the earlier process. readlink
  // writes no terminating zero, so one byte is kept free for it.
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  ::unlink(box_.path("/bin/mdmlink").c_str());
  ASSERT_EQ(::symlink(self, box_.path("/bin/mdmlink").c_str()), 0);
  box_.create_pid_table();
  pid_t earlier = box_.start({"/bin/mdmlink", "/dev/ttyS0"}, "earlier");
  ASSERT_TRUE(wait_starts(1, 10));
  // The earlier process must be in the pid table before the server starts, because that is where
  // the server finds it.
  ASSERT_TRUE(Sandbox::wait_for([&] { return pid_record().pid == earlier; }, 10));
  start_server();
  // 128 + 9 = 137: the earlier mdmlink was ended with SIGKILL, not asked to stop.
  EXPECT_EQ(box_.wait_exit(earlier, 10), 128 + SIGKILL);

  pid_t bystander = box_.start({"/bin/sleep", "30"}, "bystander");
  ASSERT_EQ(box_.stop(server_, SIGTERM, 10), 1);
  // The first start was the earlier process and the second is the server's own child. The table is
  // edited after that start.
  ASSERT_TRUE(Sandbox::wait_for([&] { return fake_starts().size() >= 2; }, 10));
  // The table now names a process that is not an mdmlink of this root.
  std::string t = box_.read_file("/var/run/mdmlink_pid_file");
  // The table keeps the pid in two bytes at offset 16, so the value is narrowed before it is
  // copied in.
  uint16_t pid16 = static_cast<uint16_t>(bystander);
  std::memcpy(&t[16], &pid16, 2);
  box_.write_file("/var/run/mdmlink_pid_file", t);
  // A separate log name keeps the wait below from being met by a line of the first server.
  server_ = box_.start({"/bin/msgcore"}, "msgcore2");
  ASSERT_TRUE(Sandbox::wait_for(
      [&] { return box_.log_of("msgcore2").find("start_waiting_on_select") != std::string::npos; }, 20));
  // By now start-up is complete, so the server has already passed the point where it ends an
  // earlier mdmlink. It must check what a process is and not rely on the pid alone.
  EXPECT_TRUE(box_.running(bystander));
}

}  // namespace
}  // namespace msgcore_test

namespace msgcore_test {
namespace {

using harness::Sandbox;

// Covers the server's exchanges with mdmlink, the inbox writer and http-client. The tests play
// these peers themselves, with to_server as the sending side of mdmlink.
class ServerPeersTest : public ServerFixture {
 protected:
  // One datagram to the server's socket for mdmlink, as mdmlink sends it.
  bool to_server(const std::string& datagram) {
    int s = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    struct sockaddr_un a;
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, box_.path("/var/run/UNIXSOCKET").c_str(), sizeof a.sun_path - 1);
    const ssize_t sent =
        ::sendto(s, datagram.data(), datagram.size(), 0, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
    ::close(s);
    // A failed send returns -1 and so compares unequal. An empty datagram counts as sent, since 0
    // equals 0.
    return sent == static_cast<ssize_t>(datagram.size());
  }
};

TEST_F(ServerPeersTest, ReceivedMessageIsForwardedToTheInboxWriter) {
  // The sink is set up before the server starts, so the socket exists by the time a message is
  // forwarded.
  harness::DatagramSink inbox(box_, "/var/run/INBOXSQL_SMS");
  start_server();
  // The text holds a single ^ and ends in a single |, and neither may split it: fields end at the
  // full "^|^" alone. Counted from 0, the text is field 4, as the log line checked below shows.
  const std::string smsg = "SMSG0^|^+15551234^|^26/12/20^|^10:11:12^|^hello ^ and |^|^0^|^";
  ASSERT_TRUE(to_server(smsg));
  std::string header, text;
  ASSERT_TRUE(inbox.receive(&header, 10));
  ASSERT_EQ(header.size(), 8u);
  int32_t h[2];
  std::memcpy(h, header.data(), 8);
  EXPECT_EQ(h[0], 1);
  // The header announces the length with the terminating zero, which is why the text is also
  // compared with one added.
  EXPECT_EQ(h[1], static_cast<int32_t>(smsg.size() + 1));
  ASSERT_TRUE(inbox.receive(&text, 10));
  EXPECT_EQ(text, smsg + std::string(1, '\0'));
  EXPECT_TRUE(wait_log("actionbuff: [0", 5));
  EXPECT_TRUE(wait_log("argv[4]:[hello ^ and |]", 5));
}

TEST_F(ServerPeersTest, JobReportsAndOtherDatagramsGoToTheMessageProcessor) {
  start_server();
  // The first four bytes are a tag and the rest, from buff[4], is the message. "ab" is shorter
  // than the tag, so its message must come out empty and not as leftover bytes.
  struct Case {
    const char* datagram;
    const char* logged;
  } cases[] = {
      {"SMSGapi 17 0", "(SMSapi) Send message to message processor. buff[4]: [api 17 0], TRIGGER_FROM_MDMLINK. Full Buff: [SMSGapi 17 0]"},
      {"WXYZsomething", "(SMSG) Send message to message processor. buff[4]: [something], TRIGGER_FROM_MDMLINK. Full buff: [WXYZsomething]"},
      {"ab", "(SMSG) Send message to message processor. buff[4]: [], TRIGGER_FROM_MDMLINK. Full buff: [ab]"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(to_server(c.datagram));
    EXPECT_TRUE(wait_log(c.logged, 5)) << c.datagram;
  }
}

// mdmlink holds every job report and received message until the server
// confirms it, and the next mdmlink sends again what was not confirmed: a job
// report and a received message taken already are confirmed again, and
// neither recorded nor stored a second time.
TEST_F(ServerPeersTest, ReportsAreConfirmedAndARepeatedMessageIsStoredOnce) {
  harness::DatagramSink inbox(box_, "/var/run/INBOXSQL_SMS");
  // The test listens on mdmlink's port to read the confirmations itself.
  harness::UdpPeer modem(box_, 40403);
  std::string status_file(4 + 72, '\0');  // a header, then the record of job 17: taken (2)
  const uint32_t id = 17;
  // The status sits above the lowest six bits of its field, so status 2 is stored as 2 * 64 = 128.
  const uint16_t taken = 2 << 6;
  std::memcpy(&status_file[4], &id, 4);
  std::memcpy(&status_file[8], &taken, 2);
  box_.write_file("/var/config/api_stat.st", status_file);
  start_server();
  const std::string smsg = "SMSG0^|^+15551234^|^26/12/20^|^10:11:12^|^twice^|^0^|^";
  auto report = [&](const std::string& datagram) { ASSERT_TRUE(to_server(datagram)); };
  // Other datagrams may arrive on this port and are skipped; the prefix compared is 17 characters
  // long, with its space. If nothing comes in time, "none" makes the comparison fail with a
  // readable value.
  auto next_confirmation = [&] {
    for (std::string d; modem.receive(&d, 10);) {
      if (d.compare(0, 17, "cmd report_taken ") == 0) return d;
    }
    return std::string("none");
  };
  // Five datagrams get five confirmations but cause three effects: job 17 is recorded with 0, the
  // message is stored once, and job 17 is recorded with 1. A repeat is the same report with the
  // same state, not just the same job number.
  for (const std::string& d :
       {std::string("SMSGapi 17 0"), smsg, smsg, std::string("SMSGapi 17 0"), std::string("SMSGapi 17 1")}) {
    report(d);
    // Waiting for each confirmation before the next send fixes the order, so a repeat arrives when
    // the first copy has been dealt with.
    EXPECT_EQ(next_confirmation(), "cmd report_taken " + d);
  }
  std::string header, text;
  ASSERT_TRUE(inbox.receive(&header, 10));
  ASSERT_TRUE(inbox.receive(&text, 10));
  EXPECT_EQ(text, smsg + std::string(1, '\0'));
  // The header and text of the first copy have been read, so a further datagram here could only
  // come from a second store.
  EXPECT_FALSE(inbox.receive(&header, 1)) << "stored twice";
  EXPECT_EQ(log_count("Received message taken already, sent again by mdmlink; not stored again"), 1u);
  EXPECT_EQ(log_count("Changing job status. Msg ID: 17, Status: 0"), 1u);
  EXPECT_EQ(log_count("Job report recorded already, sent again by mdmlink; not recorded again: [SMSGapi 17 0]"), 1u);
  EXPECT_EQ(log_count("Changing job status. Msg ID: 17, Status: 1"), 1u);  // another state is recorded

  // The server that took the message dies before its confirmation is read:
  // the next server knows the message too.
  ASSERT_EQ(::kill(server_, SIGKILL), 0);
  box_.wait_exit(server_, 10);
  // SIGKILL leaves no time to save anything, so the message must have been noted outside the
  // process before then.
  start_server();
  report(smsg);
  EXPECT_EQ(next_confirmation(), "cmd report_taken " + smsg);
  EXPECT_FALSE(inbox.receive(&header, 1)) << "stored again by the next server";
  EXPECT_EQ(log_count("Received message taken already, sent again by mdmlink; not stored again"), 1u);
}

TEST_F(ServerPeersTest, NonPollingWithoutAClientPidRestartsNothing) {
  box_.write_file("/var/config/http_server_conf", "status=enable\n");
  ::unlink(box_.path("/bin/http-client").c_str());  // no client: the pid file keeps -1
  // The pid file names a process that is not this root's http-client: it is not signalled.
  pid_t bystander = box_.start({"/bin/sleep", "30"}, "bystander");
  // The pid is written as four raw bytes, the form in which start-up leaves its -1.
  int32_t pid = bystander;
  box_.write_file("/var/run/httpclient_pid", std::string(reinterpret_cast<char*>(&pid), 4));
  start_server();
  EXPECT_TRUE(wait_log("Non-polling is enabled, monitor Http-Client.", 5));
  ASSERT_EQ(::kill(server_, SIGCHLD), 0);
  // The monitor reports an error instead of a dead client, so nothing is restarted.
  EXPECT_TRUE(wait_log("Error processing Http-Client state.", 10));
  EXPECT_EQ(log_count("Respawn Http-Client."), 0u);
  EXPECT_TRUE(box_.running(bystander));
}

TEST_F(ServerPeersTest, NonPollingRestartsADeadHttpClient) {
  if (::access(box_.path("/bin/http-client").c_str(), X_OK) != 0) GTEST_SKIP() << "no http-client stand-in";
  box_.write_file("/var/config/http_server_conf", "status=enable\n");
  start_server();
  // A missing file, or one that is not exactly four bytes long, gives -1, so it is not taken for a
  // running client.
  auto client_pid = [&] {
    std::string t = box_.read_file("/var/run/httpclient_pid");
    int32_t p = -1;
    if (t.size() == 4) std::memcpy(&p, t.data(), 4);
    return p;
  };
  ASSERT_TRUE(Sandbox::wait_for([&] { return client_pid() > 0; }, 10)) << log();
  int32_t first = client_pid();
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  EXPECT_TRUE(wait_log("Respawn Http-Client.", 10)) << log();
  // The file can name the killed client for a moment, so the wait asks for a pid that is both
  // valid and new.
  EXPECT_TRUE(Sandbox::wait_for([&] { return client_pid() > 0 && client_pid() != first; }, 10));
}

TEST_F(ServerPeersTest, WithNonPollingOffADeadHttpClientIsNotRestarted) {
  start_server();
  EXPECT_TRUE(wait_log("Non-polling is disabled, Don't monitor Http-Client.", 5));
  ASSERT_EQ(::kill(server_, SIGCHLD), 0);
  ASSERT_TRUE(wait_log("setting check_child_flag = 1", 10));
  // This text begins the monitor's line whether mdmlink is found running or not, so it shows that
  // the monitors ran before the absent lines are counted.
  ASSERT_TRUE(wait_log("MDMLINK process", 10));
  EXPECT_EQ(log_count("Http-Client state"), 0u);
  EXPECT_EQ(log_count("Respawn Http-Client."), 0u);
}

}  // namespace
}  // namespace msgcore_test

namespace msgcore_test {
namespace {

using harness::Sandbox;

// Checks how the server takes two further signals: SIGUSR2, which it survives, and SIGSEGV, which
// ends it.
class ServerEndTest : public ServerFixture {};

TEST_F(ServerEndTest, SigusrTwoOnlyWritesItsLine) {
  start_server();
  ASSERT_EQ(::kill(server_, SIGUSR2), 0);
  // The 12 in the expected line is the number of SIGUSR2 on common Linux platforms.
  EXPECT_TRUE(wait_log("msgcore: set_job_fn:(unused:12)\n", 5)) << log();
  EXPECT_EQ(ask("nospace"), "Invalid String to Parse");
  EXPECT_TRUE(box_.running(server_));
}

TEST_F(ServerEndTest, SegmentViolationEndsTheServerWithStatusOne) {
  start_server();
  // A signal sent from outside takes the same path as a real fault. The server's handler exits
  // with 1, where an unhandled SIGSEGV would end the process by the signal.
  EXPECT_EQ(box_.stop(server_, SIGSEGV, 10), 1);
}

}  // namespace
}  // namespace msgcore_test
