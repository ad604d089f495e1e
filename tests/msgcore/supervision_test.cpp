// The pid table, the mdmlink monitor and the dial-out commands, in a sandbox
// whose /bin/mdmlink is a small script that records how it was started.
#include "msgcore/supervision/supervision.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "common/logging.h"
#include "common/platform.h"
#include "msgcore/core/state.h"
#include "tests/support/harness.h"

namespace {

class SupervisionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.apply_to_this_process();
    logger_reset_for_tests();
    g_srv = ServerState{};
    // A stand-in for mdmlink: appends its arguments to a file and ends.
    std::string script = box_.path("/bin/mdmlink");
    ::unlink(script.c_str());
    // The script appends, so two starts would show as two lines. It runs as an ordinary program,
    // so it needs the full path of the output file inside the sandbox.
    box_.write_file("/bin/mdmlink", "#!/bin/sh\necho \"$0 $*\" >> " + box_.path("/var/run/spawned") + "\n");
    ::chmod(script.c_str(), 0755);
    ASSERT_TRUE(create_pid_table());
  }
  void TearDown() override {
    // The sleepers would otherwise outlive the test by up to 30 seconds.
    for (pid_t p : children_) ::kill(p, SIGKILL);
  }

  // Overwrites only the first record and leaves the rest of the table alone. The table must
  // already exist, because open is called without O_CREAT.
  void write_record(const char* device, uint16_t pid, uint16_t dialout) {
    PidRecord r;
    std::strncpy(r.device, device, sizeof r.device - 1);
    r.pid = pid;
    r.dialout = dialout;
    int fd = platform::open(MDMLINK_PID_FILE, O_WRONLY);
    ASSERT_EQ(::pwrite(fd, &r, sizeof r, 0), static_cast<ssize_t>(sizeof r));
    ::close(fd);
  }

  // Waits for the spawned stand-ins (spawn does not wait) and returns their lines.
  // The sleepers are not children of this process, so only spawned programs are waited for.
  std::string spawned() {
    // The loop ends when waitpid fails for a reason other than an interrupting signal, which is
    // the case once no children are left. A start that is still running is therefore finished
    // before its output is read.
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    return box_.read_file("/var/run/spawned");
  }

  // The stand-in's line for a start on a device (a script sees its file as $0).
  std::string started(const char* device) { return box_.path("/bin/mdmlink") + " " + device + "\n"; }

  // A process that is not an mdmlink and not a child of this process.
  pid_t start_sleeper() {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    pid_t middle = ::fork();
    if (middle == 0) {
      pid_t p = ::fork();
      if (p == 0) {
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        // Reached only if execl fails; _exit ends the copy without running the test program's exit
        // handlers.
        _exit(127);
      }
      ssize_t ignored = ::write(fds[1], &p, sizeof p);
      (void)ignored;
      _exit(0);
    }
    pid_t p = -1;
    ssize_t ignored = ::read(fds[0], &p, sizeof p);
    (void)ignored;
    ::close(fds[0]);
    ::close(fds[1]);
    ::waitpid(middle, nullptr, 0);
    children_.push_back(p);
    return p;
  }

  harness::Sandbox box_;
  std::vector<pid_t> children_;
};

// An all-zero record reads as pid 0 with an empty device name, which the monitor takes as nothing
// to restart.
TEST_F(SupervisionTest, PidTableStartsAs152ZeroBytes) {
  EXPECT_EQ(box_.read_file(MDMLINK_PID_FILE), std::string(152, '\0'));
  PidRecord r;
  ASSERT_TRUE(read_pid_record(&r));
  EXPECT_EQ(r.pid, 0);
  EXPECT_STREQ(r.device, "");
}

TEST_F(SupervisionTest, DeviceListForOneModem) {
  write_device_list(1);
  EXPECT_EQ(box_.read_file(kWirelessModems), "/dev/ttyS0\n");
}

// The whole line has to match: "status=enabled" and a space before the equals sign both count as
// off, as does a missing file. The line may stand anywhere in the file, as the row with sim_number
// shows.
TEST_F(SupervisionTest, ModemEnableSetting) {
  struct Case {
    const char* file;
    int enabled;
  } cases[] = {
      {"status=enable\n", 1},
      {"status=disable\n", 0},
      {"status=enabled\n", 0},
      {"status =enable\n", 0},
      {"sim_number=1\nstatus=enable\n", 1},
      {nullptr, 0},
  };
  for (const Case& c : cases) {
    platform::unlink("/var/config/mdm0_initstrings");
    if (c.file != nullptr) box_.write_file("/var/config/mdm0_initstrings", c.file);
    EXPECT_EQ(read_modem_enabled(0), c.enabled) << (c.file ? c.file : "(no file)");
  }
}

TEST_F(SupervisionTest, SpawnStartsTheProgramWithItsLogicalName) {
  pid_t p = spawn_mdmlink_for_modem("/dev/ttyS0");
  ASSERT_GT(p, 0);
  EXPECT_EQ(spawned(), started("/dev/ttyS0"));
}

// The fork succeeds, so the caller still gets a pid. It is the child that fails to start the
// program, and it must end with 127 instead of running on as a second copy of the server.
TEST_F(SupervisionTest, SpawnOfAMissingProgramEndsTheChildAtOnce) {
  platform::unlink("/bin/mdmlink");
  pid_t p = spawn_mdmlink_for_modem("/dev/ttyS0");
  ASSERT_GT(p, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(p, &status, 0), p);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 127);
}

// The first row meets every condition for a restart, and each later row breaks one of them:
// enabled, not lent out, a pid, a device, and a process that is gone. The ended child is reaped
// first, so its pid no longer names a process.
TEST_F(SupervisionTest, MonitorRestartsOnlyAGoneEnabledModem) {
  pid_t dead = ::fork();
  if (dead == 0) _exit(0);
  ::waitpid(dead, nullptr, 0);
  pid_t alive = start_sleeper();
  struct Case {
    const char* what;
    const char* device;
    pid_t pid;
    uint16_t dialout;
    int enabled;
    bool restarted;
  } cases[] = {
      {"gone, enabled: restarted on ttyS0 whatever the record names", "/dev/ttyS9", dead, 0, 1, true},
      {"gone, disabled", "/dev/ttyS0", dead, 0, 0, false},
      {"lent out for a dial-out", "/dev/ttyS0", dead, 1, 1, false},
      {"no pid", "/dev/ttyS0", 0, 0, 1, false},
      {"no device", "", dead, 0, 1, false},
      {"running", "/dev/ttyS0", alive, 0, 1, false},
  };
  for (const Case& c : cases) {
    // Each row must see only its own start, since the script appends to this file.
    platform::unlink("/var/run/spawned");
    write_record(c.device, static_cast<uint16_t>(c.pid), c.dialout);
    g_srv.modem_enabled[0] = c.enabled;
    mdmlink_monitor();
    EXPECT_EQ(spawned(), c.restarted ? started("/dev/ttyS0") : "") << c.what;
  }
}

// The modem is enabled, so the missing table alone has to stop the monitor.
TEST_F(SupervisionTest, MonitorWithoutPidTableDoesNothing) {
  platform::unlink(MDMLINK_PID_FILE);
  g_srv.modem_enabled[0] = 1;
  mdmlink_monitor();
  EXPECT_EQ(spawned(), "");
}

// A name may have 15 characters: "/dev/1234567890" just fits, and "/dev/123456789ab" with 16 is
// refused. The name ends at a space or newline, so a second space after the command leaves it
// empty. A refused name is still returned, so callers have to look at the reason and not at the
// name.
TEST_F(SupervisionTest, DialoutDeviceNames) {
  struct Case {
    const char* command;
    const char* name;
    const char* reason;
  } cases[] = {
      {"DialoutRequest /dev/ttyS0", "/dev/ttyS0", ""},
      {"DialoutRequest /dev/ttyS0 extra", "/dev/ttyS0", ""},
      {"DialoutRelease /dev/ttyS0\n", "/dev/ttyS0", ""},
      {"DialoutRequest /dev/123456789ab", "/dev/123456789ab", "device name too long"},
      {"DialoutRequest /dev/1234567890", "/dev/1234567890", ""},
      {"DialoutRequest", "", "device name missing"},
      {"DialoutRequest ", "", "device name missing"},
      {"DialoutRequest  /dev/ttyS0", "", "device name missing"},
      {"DialoutRequest ttyS0", "ttyS0", "not a device path"},
      {"DialoutRequest /dev/../x", "/dev/../x", "not a device path"},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_EQ(dialout_device_name(c.command, &reason), c.name) << c.command;
    EXPECT_EQ(reason, c.reason) << c.command;
  }
}

TEST_F(SupervisionTest, RefusedDialoutLeavesThePidTableAlone) {
  write_record("/dev/ttyS0", 1234, 0);
  std::string before = box_.read_file(MDMLINK_PID_FILE);
  std::string reason;
  // The two refusals differ: the request names no device, and the release names one of 19
  // characters. Neither may touch the record.
  EXPECT_EQ(dialout_request("DialoutRequest", &reason), DialoutResult::refused);
  EXPECT_EQ(dialout_release("DialoutRelease /dev/ttyS0123456789", &reason), DialoutResult::refused);
  EXPECT_EQ(reason, "device name too long");
  EXPECT_EQ(box_.read_file(MDMLINK_PID_FILE), before);
}

TEST_F(SupervisionTest, DialoutWithoutPidTableIsRefused) {
  platform::unlink(MDMLINK_PID_FILE);
  std::string reason;
  EXPECT_EQ(dialout_request("DialoutRequest /dev/ttyS0", &reason), DialoutResult::refused);
  EXPECT_EQ(reason, "pid table not available");
  // Cleared so that the release has to set the message itself and can't pass on what the request
  // left.
  reason.clear();
  EXPECT_EQ(dialout_release("DialoutRelease /dev/zzz", &reason), DialoutResult::refused);
  EXPECT_EQ(reason, "pid table not available");
  EXPECT_FALSE(box_.exists(MDMLINK_PID_FILE));  // nothing recreated, nothing started
}

// The record names a pid that now belongs to another program, as can happen when the system reuses
// a number. The request must clear that pid and set the dial-out mark, yet leave the process
// running.
TEST_F(SupervisionTest, DialoutRequestMarksTheDeviceLentOutButSignalsOnlyAnMdmlinkOfThisRoot) {
  pid_t other = start_sleeper();  // not an mdmlink: must survive
  write_record("/dev/ttyS0", static_cast<uint16_t>(other), 0);
  std::string reason;
  // The request asks for ttyS1 while the record says ttyS0; the mark goes on the record without
  // changing its name.
  ASSERT_EQ(dialout_request("DialoutRequest /dev/ttyS1", &reason), DialoutResult::done);
  PidRecord r;
  ASSERT_TRUE(read_pid_record(&r));
  EXPECT_STREQ(r.device, "/dev/ttyS0");  // the stored name is kept
  EXPECT_EQ(r.pid, 0);
  EXPECT_EQ(r.dialout, 1);
  // Signal 0 only asks whether the process exists. A killed child that had not been reaped would
  // still answer, which is another reason for the sleeper not to be a child of this test.
  EXPECT_EQ(::kill(other, 0), 0);
}

// Unlike a request, a release replaces the stored device name. The record is written once before
// the loop, so the second pass releases a device that is no longer lent out and must still start
// the enabled modem.
TEST_F(SupervisionTest, DialoutReleaseWritesTheGivenDeviceAndStartsAnEnabledModem) {
  write_record("/dev/ttyS0", 0, 1);
  for (int enabled : {0, 1}) {
    platform::unlink("/var/run/spawned");
    g_srv.modem_enabled[0] = enabled;
    std::string reason;
    ASSERT_EQ(dialout_release("DialoutRelease /dev/ttyS3", &reason), DialoutResult::done);
    PidRecord r;
    ASSERT_TRUE(read_pid_record(&r));
    EXPECT_STREQ(r.device, "/dev/ttyS3");
    // The started child is in the table from the start.
    EXPECT_EQ(r.pid != 0, enabled == 1) << enabled;
    EXPECT_EQ(r.dialout, 0);
    EXPECT_EQ(spawned(), enabled ? started("/dev/ttyS3") : "") << enabled;
  }
}

}  // namespace
