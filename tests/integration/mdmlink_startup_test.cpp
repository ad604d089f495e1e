// The modem process from start to stop against the simulated modem: the reset
// sequence, the status byte, "P_JB", the pid record, the exit statuses of the
// start-up failures and the fatal-signal exit.
#include <fcntl.h>
#include <sys/shm.h>
#include <unistd.h>

#include <chrono>

#include "tests/integration/mdmlink_support.h"

namespace {

using mdmtest::MdmRun;
using mdmtest::RunOptions;

TEST(MdmlinkStartup, ResetSequenceStatusByteAndFirstJobRequest) {
  MdmRun run;
  ASSERT_TRUE(run.start_and_wait_ready()) << run.box().log_of("mdmlink");

  std::vector<std::string> c = run.sim().commands();
  ASSERT_GE(c.size(), 11u);
  EXPECT_EQ(c[0], "AT+CFUN=0");
  EXPECT_EQ(std::vector<std::string>(c.begin() + 1, c.begin() + 10), mdmtest::startup_list());
  // The user's init strings follow the list.
  EXPECT_GT(MdmRun::find(c, "ATS0=0"), 9);
  EXPECT_EQ(run.box().status_byte(), '1');
  EXPECT_TRUE(run.server().wait_for("P_JB", 5));
  EXPECT_TRUE(run.box().wait_syslog("Received a +WIND: 4. Enabling the modem.", 1));
  // The serial driver's reset request fails on the simulator's line; the
  // reset goes on.
  EXPECT_GE(run.box().syslog_count("livelog: [SEND] : Modem Reset unsuccessful"), 1u);

  // Pid record: device, pid, dial-out flag 0.
  std::string record = run.box().read_file("/var/run/mdmlink_pid_file");
  ASSERT_EQ(record.size(), 152u);
  EXPECT_EQ(std::string(record.c_str()), "/dev/ttyS0");
  uint16_t pid = 0;
  std::memcpy(&pid, record.data() + 16, 2);
  EXPECT_EQ(pid, static_cast<uint16_t>(run.pid()));
  EXPECT_EQ(record[18], 0);
  EXPECT_EQ(record[19], 0);

  EXPECT_EQ(run.box().stop(run.pid(), SIGTERM), 0);
  EXPECT_EQ(run.box().status_byte(), '0');
  EXPECT_NE(run.box().log_of("mdmlink").find("sig_term: tty[/dev/ttyS0]: calling exit(0)"),
            std::string::npos);
}

// A modem process killed in the middle of "AT+CMGS" leaves the modem at its
// message prompt: the next one cancels it before its first command, instead
// of typing the reset and the start-up list into the message.
TEST(MdmlinkStartup, ModemLeftAtItsMessagePromptIsCancelledFirst) {
  MdmRun run;
  const int fd = ::open(run.box().path("/dev/ttyS0").c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  const std::string typed = "AT+CMGF=1\rAT+CMGS=5551234\r";
  ASSERT_EQ(::write(fd, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  ASSERT_TRUE(run.sim().wait_for_command("AT+CMGS=5551234", 5));
  ::close(fd);

  ASSERT_TRUE(run.start_and_wait_ready()) << run.box().log_of("mdmlink");
  EXPECT_EQ(run.box().status_byte(), '1');
  EXPECT_TRUE(run.server().wait_for("P_JB", 5));
  EXPECT_NE(run.sim().command("log").find("send aborted"), std::string::npos);
  EXPECT_EQ(run.sim().command("sent"), "");
}

TEST(MdmlinkStartup, TheLastArgumentIsTheDevice) {
  MdmRun run;
  run.start({"/bin/mdmlink", "ignored", "/dev/ttyS0"});
  ASSERT_TRUE(run.box().wait_syslog("Start main loop.", 30));
  EXPECT_GE(run.box().syslog_count("Starting MDMLINK on /dev/ttyS0, argv[2]: [/dev/ttyS0]"), 1u);
  EXPECT_GE(run.box().syslog_count("global_ttySX:[/dev/ttyS0]  argv[2]:[/dev/ttyS0]"), 1u);
}

TEST(MdmlinkStartup, ExitStatusesOfStartupFailures) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    bool segments;
    bool job_flags_only;
    int status;
    const char* line;
  } cases[] = {
      {"no argument", {"/bin/mdmlink"}, true, false, 1,
       "ERROR! MDMLINK started with no arguments!"},
      {"three characters", {"/bin/mdmlink", "tty"}, true, false, 1,
       "ERROR! MDMLINK started invalid global_ttySX: [tty]!"},
      {"too long for the pid record", {"/bin/mdmlink", "/dev/serial/by-id/modem0"}, true, false, 1,
       "does not fit the pid record"},
      {"no job flags segment", {"/bin/mdmlink", "/dev/ttyS0"}, false, false, 1,
       "calling exit(1) because shm_fd is -1"},
      {"no status segment", {"/bin/mdmlink", "/dev/ttyS0"}, false, true, 0, nullptr},
  };
  for (auto& c : cases) {
    RunOptions o;
    o.segments = c.segments;
    MdmRun run(o);
    int id = -1;
    if (c.job_flags_only) id = shmget(run.box().key(12), 18, IPC_CREAT | 0666);
    run.start(c.argv);
    EXPECT_EQ(run.box().wait_exit(run.pid(), 20), c.status) << c.name;
    if (c.line != nullptr) {
      EXPECT_NE(run.box().log_of("mdmlink").find(c.line), std::string::npos) << c.name;
    }
    // Refused before the pid record and the modem.
    if (c.status == 1) {
      EXPECT_EQ(run.box().read_file("/var/run/mdmlink_pid_file"), std::string(152, '\0'))
          << c.name;
    }
    EXPECT_TRUE(run.sim().commands().empty()) << c.name;
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
  }
}

TEST(MdmlinkStartup, MissingSerialPortIsRetriedAtASteadyPace) {
  RunOptions o;
  o.start_simulator = false;
  MdmRun run(o);
  run.start();
  ASSERT_TRUE(run.box().wait_syslog("Cannot open the serial port. Trying again in 10 seconds.", 10));
  // Steady: one attempt per 10 logical seconds, not a spin.
  const size_t first = run.box().syslog_count("Cannot open the serial port.");
  const auto t0 = std::chrono::steady_clock::now();
  harness::Sandbox::wait_for([] { return false; }, run.real(60));
  const size_t attempts = run.box().syslog_count("Cannot open the serial port.") - first;
  const double logical =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() * 50;
  EXPECT_GE(attempts, 1u);
  EXPECT_LE(static_cast<double>(attempts), logical / 10 + 1);
  EXPECT_TRUE(run.box().running(run.pid()));
  EXPECT_EQ(run.box().syslog_count("Start main loop."), 0u);

  // Once the port is there the process goes on.
  run.start_simulator();
  EXPECT_TRUE(run.box().wait_syslog("Start main loop.", 30));
  EXPECT_EQ(run.box().status_byte(), '1');
}

TEST(MdmlinkStartup, CommandPortInUseIsRetried) {
  MdmRun run;
  harness::UdpPeer holder(run.box(), 40403);  // something else holds the port
  run.start();
  ASSERT_TRUE(run.box().wait_syslog("Cannot open the command port. Trying again in 10 seconds.", 10));
  EXPECT_TRUE(run.box().running(run.pid()));
}

}  // namespace
