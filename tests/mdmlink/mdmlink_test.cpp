// Start-up pieces, the main loop's duties and timers, and the signal handlers.
#include "mdmlink/mdmlink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdint.h>
#include <sys/shm.h>
#include <sys/wait.h>

#include "tests/mdmlink/mdm_fixture.h"

namespace {

// A process in its quiet state: modem enabled and initialised, command socket open, both periods
// just started. A turn of the loop then has nothing to do except what the single test makes due.
class MainLoop : public fake::MdmTest {
 protected:
  void SetUp() override {
    MdmTest::SetUp();
    // This has to come after the base set-up, which applies the sandbox with its own port offset.
    // The base class's TearDown closes the descriptor.
    p().commfd = msgcore_open_commfd();
    ASSERT_GE(p().commfd, 0);
    // The loop waits on the modem line and the command socket together, so the highest descriptor
    // has to cover both of them.
    p().highest_fd = std::max(p().channel.fd(), p().commfd);
    modem().modem_enabled = 1;
    modem().modem_initialised = 1;
    // Periods counted from zero would be long over on the clock, and the first turn would start a
    // sweep and a statistics period that no test asked for.
    p().last_stats_time = p().last_sweep_time = clock_.now_s();
    line_.respond = [](const std::string& c) {
      if (c == "AT+CSQ") return std::string("\r\n+CSQ: 17,99\r\n\r\nOK\r\n");
      return std::string("\r\nOK\r\n");
    };
  }
};

TEST(Timers, SweepAfterMoreThan1200Seconds) {
  struct Case {
    long since;
    // The limit itself is not yet due: 1200 is false, 1201 is true. A negative age, after the
    // clock was set back, does not start a sweep either.
    bool due;
  } cases[] = {{1200, false}, {1201, true}, {5000, true}, {-3600, false}, {0, false}};
  for (auto& c : cases) EXPECT_EQ(sweep_due(100000 + c.since, 100000), c.due) << c.since;
}

TEST(Timers, StatisticsPeriodInWholeMinutes) {
  struct Case {
    long since;
    // Whole minutes, rounded down: 119 / 60 is 1 and 479 / 60 is 7. A clock set back by 600
    // seconds gives 0 rather than -10, so a rate is never divided by a negative period.
    int minutes;
  } cases[] = {{119, 1}, {120, 2}, {479, 7}, {59, 0}, {-600, 0}};
  for (auto& c : cases) {
    EXPECT_EQ(stats_period_minutes(100000 + c.since, 100000), c.minutes) << c.since;
  }
}

TEST_F(MainLoop, AQuietTurnWaitsAboutOneSecond) {
  const double start = clock_.now();
  p().mdmlink_loop_turn();
  EXPECT_GE(clock_.now() - start, 1);
  EXPECT_LT(clock_.now() - start, 2);
  EXPECT_TRUE(line_.commands().empty());
}

TEST_F(MainLoop, AnInterruptedWaitIsResumedWithWhatIsLeft) {
  struct Interrupting : fake::LineClock {
    using LineClock::LineClock;
    int interruptions = 2;
    int select_read(int nfds, fd_set* set, double timeout) override {
      if (interruptions > 0) {
        --interruptions;
        // Each interruption uses up a quarter of a second, so half a second is left for the third
        // wait and the turn takes about 1.0. Starting again with the full second would take 0.25 +
        // 0.25 + 1.0 = 1.5 and break the upper bound.
        advance(0.25);
        errno = EINTR;
        return -1;
      }
      return LineClock::select_read(nfds, set, timeout);
    }
  } clock(&line_);
  // The local clock must start at the fixture's time, because the periods set in SetUp were
  // measured on that one.
  clock.set(clock_.now());
  platform::set_clock(&clock);
  const double start = clock.now();
  p().mdmlink_loop_turn();
  const double took = clock.now() - start;
  // The platform holds a pointer to the local clock, so the fixture's clock goes back in before
  // the local one is destroyed.
  platform::set_clock(&clock_);
  EXPECT_EQ(syslog_count("Select was interupted."), 2u);
  EXPECT_GE(took, 1.0);
  EXPECT_LT(took, 1.2);  // not three full seconds
}

TEST_F(MainLoop, ReregistrationFileIsRemovedAndTheModemReRegistered) {
  write("/var/run/reregister_now.0", "");
  p().mdmlink_loop_turn();
  EXPECT_FALSE(exists("/var/run/reregister_now.0"));
  ASSERT_FALSE(line_.commands().empty());
  EXPECT_EQ(line_.commands()[0], "AT+CFUN=1");
  EXPECT_EQ(syslog_count("Re-register modem. Call reset modem."), 1u);
  // The second turn must send nothing more. A request file left in place would reset the modem on
  // every turn.
  const size_t after = line_.commands().size();
  p().mdmlink_loop_turn();
  EXPECT_EQ(line_.commands().size(), after);  // a one-shot request
}

TEST_F(MainLoop, StatisticsPeriodReadsTheSignalAndComputesRates) {
  struct Case {
    long since;
    bool period_ends;
    int send_rate;
  } cases[] = {{119, false, 0}, {120, true, 7}, {479, true, 2}};
  for (auto& c : cases) {
    modem().stats.send_rate = 0;
    // With 14 messages sent, 120 seconds are two minutes and give 14 / 2 = 7, and 479 seconds
    // count as seven and give 2. At 119 seconds the period is still running, so the rate and the
    // count stay as they were.
    modem().stats.sent_count = 14;
    p().last_stats_time = clock_.now_s() - c.since + 1;  // the turn itself takes a second
    // The line keeps its commands over all rows, so only the difference made by this turn is
    // compared.
    const int before = line_.count("AT+CSQ");
    p().mdmlink_loop_turn();
    EXPECT_EQ(line_.count("AT+CSQ") - before, c.period_ends ? 1 : 0) << c.since;
    EXPECT_EQ(modem().stats.send_rate, c.send_rate) << c.since;
    EXPECT_EQ(modem().stats.sent_count, c.period_ends ? 0 : 14) << c.since;
  }
  EXPECT_STREQ(modem().stats.sigVal, "17");
}

TEST_F(MainLoop, SweepRunsOnlyAfter1200Seconds) {
  p().last_sweep_time = clock_.now_s() - 1199;  // 1200 after the turn's second
  p().mdmlink_loop_turn();
  EXPECT_EQ(index_of("AT+CMGL=\"ALL\""), -1);
  // One second earlier than before: after the turn's own second the age is 1201 and the sweep
  // runs.
  p().last_sweep_time = clock_.now_s() - 1200;
  p().mdmlink_loop_turn();
  EXPECT_NE(index_of("AT+CMGL=\"ALL\""), -1);
  // The sweep restarts its own period. The few seconds allow for the time that passes on the fake
  // clock while it runs.
  EXPECT_GE(p().last_sweep_time, clock_.now_s() - 5);
}

TEST_F(MainLoop, StatisticsFileIsWrittenByTheLoopOnRequest) {
  p().mdmlink_loop_turn();
  EXPECT_FALSE(exists("/var/run/sms_stats_modem0"));
    // The handler is called as a plain function, without a real signal. It leaves a request
    // behind, and the file is written by the next turn.
    sig_usr1(SIGUSR1);
  p().mdmlink_loop_turn();
  // Asking also clears the request, so false here shows that the loop has already taken it.
  EXPECT_FALSE(take_stats_request());  // taken by the loop
  EXPECT_NE(read("/var/run/sms_stats_modem0").find("sim_status="), std::string::npos);
}

TEST_F(MainLoop, FormatDifferenceReissuesTheInitCommands) {
  write("/var/config/api.conf", "pdu-status=enable\n");
  modem().pdu_mode_status_config = 1;
  p().mdmlink_loop_turn();
  EXPECT_NE(index_of("AT+CMGF=0"), -1);
  EXPECT_EQ(modem().modem_pdu_mode, 1);
  const size_t after = line_.commands().size();
  p().mdmlink_loop_turn();
  // "ATE0" opens the list of init commands, so its absence after the first turn shows that the
  // list was not sent again.
  EXPECT_EQ(index_of("ATE0", after), -1);  // applied once
}

TEST_F(MainLoop, EncodingDifferenceIsAppliedInTextMode) {
  modem().configured_encoding = 1;
  p().mdmlink_loop_turn();
  EXPECT_NE(index_of("AT+CSCS=\"GSM\""), -1);
  EXPECT_EQ(modem().modem_encoding, 1);
}

TEST_F(MainLoop, DisabledModemIsResetAfterItsPeriod) {
  modem().modem_enabled = 0;
  // The limit is more than 600 seconds, so it is the second spent waiting inside the turn that
  // makes the reset due.
  modem().disabled_since = clock_.now_s() - 600;  // 601 after the turn's second
  p().mdmlink_loop_turn();
  EXPECT_EQ(index_of("AT+CFUN=0"), 0);
}

TEST_F(MainLoop, CommandDatagramIsHandledInTheTurn) {
  int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  struct sockaddr_in to {};
  to.sin_family = AF_INET;
  // The port goes through the sandbox's offset, as the process's own socket does, so that tests
  // running side by side do not receive each other's datagrams.
  to.sin_port = htons(static_cast<uint16_t>(platform::port(40403)));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The datagram leaves out the terminating zero, so the receiver has to go by the received
  // length. It is sent before the turn and is already waiting when the loop looks.
  const char text[] = "cmd set_international_num_dial 9";
  ::sendto(s, text, sizeof text - 1, 0, reinterpret_cast<struct sockaddr*>(&to), sizeof to);
  ::close(s);
  p().mdmlink_loop_turn();
  EXPECT_EQ(p().dialing.intl_max_digits, 9);
}

TEST_F(MainLoop, PidRecordLayout) {
  // The process only fills in a file that already exists. A record takes 16 bytes of device name,
  // 2 of pid and 2 of dial-out flag, which leaves 132 of the 152 bytes untouched.
  write("/var/run/mdmlink_pid_file", std::string(152, '\0'));
  p().write_pid_file("/dev/ttyS0");
  std::string record = read("/var/run/mdmlink_pid_file");
  ASSERT_EQ(record.size(), 152u);
  // The explicit length is needed because the literal holds zeros: ten characters of name and six
  // of padding.
  EXPECT_EQ(std::string(record.data(), 16), std::string("/dev/ttyS0\0\0\0\0\0\0", 16));
  uint16_t pid = 0;
  // It starts at 7 so that the 0 expected below must really come from the file.
  uint16_t dialout = 7;
  std::memcpy(&pid, record.data() + 16, 2);
  std::memcpy(&dialout, record.data() + 18, 2);
  // The record has two bytes for the pid, so a larger one is stored cut to its low 16 bits.
  EXPECT_EQ(pid, static_cast<uint16_t>(getpid()));
  EXPECT_EQ(dialout, 0);
  EXPECT_EQ(record.substr(20), std::string(132, '\0'));

  platform::unlink("/var/run/mdmlink_pid_file");
  p().write_pid_file("/dev/ttyS0");  // no file: nothing is created
  EXPECT_FALSE(exists("/var/run/mdmlink_pid_file"));
}

// The sandbox starts without the segment, and attaching reports that instead of creating it.
TEST_F(MainLoop, JobFlagsSegmentMissing) { EXPECT_EQ(p().attach_sharedmemory(), -1); }

// The fatal handlers, in a child process: status byte "0", exit status 0,
// the one diagnostic line.
TEST_F(MainLoop, FatalSignalsLeaveTheStatusByteAtZeroAndExitZero) {
  for (int signo : {SIGTERM, SIGSEGV}) {
    int id = ::shmget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
    // Shared memory is needed because after fork an ordinary variable would be the child's own
    // copy, and the parent would never see the handler's write.
    ASSERT_GE(id, 0);
    char* byte = static_cast<char*>(::shmat(id, nullptr, 0));
    // It starts at '1' so that the '0' checked later can only come from the handler.
    byte[0] = '1';
    pid_t child = fork();
    if (child == 0) {
      modem().modem_status_segment = byte;
      p().install_signal_handlers();
      raise(signo);
      // A status other than 0, so that a handler which returns instead of exiting is noticed.
      _exit(3);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by the signal itself would not count as exited, which tells a missing handler
    // from one that ran.
    EXPECT_TRUE(WIFEXITED(status)) << signo;
    EXPECT_EQ(WEXITSTATUS(status), 0) << signo;
    EXPECT_EQ(byte[0], '0') << signo;
    ::shmdt(byte);
    ::shmctl(id, IPC_RMID, nullptr);
  }
  EXPECT_NE(syslog().find("sig_term: tty[/dev/ttyS0]: calling exit(0)"), std::string::npos);
  EXPECT_NE(syslog().find("sig_segv: tty[/dev/ttyS0]: segment violation"), std::string::npos);
}

TEST_F(MainLoop, StartupRefusesBadArguments) {
  struct Case {
    // The by-id path has 29 characters, within the limit of 51 but too long for the 16-byte name
    // in the pid record. The last row's arguments are good, and it fails at the next step, the
    // missing shared memory.
    std::vector<std::string> args;
    int status;
    const char* line;
  } cases[] = {
      {{"mdmlink"}, 1, "ERROR! MDMLINK started with no arguments!"},
      {{"mdmlink", "/dev/ttyS0", "tty"}, 1, "ERROR! MDMLINK started invalid global_ttySX: [tty]!"},
      {{"mdmlink", "/dev/serial/by-id/usb-modem-0"}, 1, "does not fit the pid record"},
      {{"mdmlink", "/dev/" + std::string(60, 'x')}, 1, "longer than 51 characters"},
      {{"mdmlink", "/dev/ttyS0"}, 1, "calling exit(1) because shm_fd is -1"},
  };
  for (auto& c : cases) {
    std::vector<char*> argv;
    // argv points into the strings of the row, which outlive the call. The null pointer added
    // after them ends the list, as for a real main.
    for (auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    EXPECT_EQ(mdmlink_main(static_cast<int>(c.args.size()), argv.data()), c.status);
    // The log grows over all rows. This works because each row looks for a text of its own, which
    // no earlier row can have written.
    EXPECT_NE(syslog().find(c.line), std::string::npos) << c.line;
  }
}

}  // namespace
