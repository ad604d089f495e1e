// Process and pid-file helpers.
#include "common/process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "common/platform.h"
#include "tests/common/sandbox_root.h"

namespace {

// A logical path: the pid-file helpers and the box each map it below the current root.
constexpr const char* kPidFile = "/var/run/httpclient_pid";

// Copies the integer's memory as it is, in the byte order of the machine. On a little-endian one,
// 77 gives the bytes 4d 00 00 00.
std::string int32_bytes(int32_t v) { return std::string(reinterpret_cast<char*>(&v), 4); }

// A child that takes a unique command name, reports it is ready, and exits
// when told (left unreaped, it is then a zombie).
class Child {
 public:
  Child() {
    // Two pipes order the steps: the child writes to ready once it has its name, then blocks on go
    // until the parent lets it exit.
    int ready[2];
    int go[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(go), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      // The pid between two letters makes the name unique; the closing q keeps zq12q from being
      // the start of another child's name such as zq123q. The name also fits the 15 characters
      // Linux keeps.
      std::string name = "zq" + std::to_string(::getpid()) + "q";
      ::prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
      char c = 'r';
      ssize_t w = ::write(ready[1], &c, 1);
      ssize_t r = ::read(go[0], &c, 1);
      // Exit code 0 means that one byte was written and one was read. _exit skips the exit
      // handlers and buffers copied from the test runner by fork.
      _exit(static_cast<int>(w + r) == 2 ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(go[0]);
    go_ = go[1];
    char c;
    // Blocks until the child has renamed itself, so a test can look it up by name as soon as the
    // constructor returns.
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
  }
  ~Child() {
    // finish must come before reap: the child exits after it gets the go byte, and waitpid would
    // otherwise block.
    finish();
    reap();
  }
  pid_t pid() const { return pid_; }
  std::string name() const { return "zq" + std::to_string(pid_) + "q"; }
  // Lets the child exit and waits until it is a zombie.
  void finish() {
    // go_ is -1 after the first call, so the destructor can call finish again without harm.
    if (go_ < 0) return;
    char c = 'g';
    ssize_t w = ::write(go_, &c, 1);
    (void)w;
    ::close(go_);
    go_ = -1;
    // WNOWAIT waits for the exit but leaves the child unreaped, so it stays a zombie until reap is
    // called.
    siginfo_t info;
    ::waitid(P_PID, pid_, &info, WEXITED | WNOWAIT);
  }
  void reap() {
    // The child is waited for once, because the pid may belong to another process later. pid_
    // keeps its value so that tests can ask about the process that is gone.
    if (reaped_) return;
    ::waitpid(pid_, nullptr, 0);
    reaped_ = true;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool reaped_ = false;
};

TEST(PidFile, RoundTripIsOneHostOrderInteger) {
  testroot::SandboxRoot box;
  EXPECT_EQ(pidfile_set_pid(kPidFile, 1234), 1);
  EXPECT_EQ(box.read(kPidFile), int32_bytes(1234));
  EXPECT_EQ(pidfile_get_pid(kPidFile), 1234);
  EXPECT_EQ(pidfile_set_pid(kPidFile, -1), 1);
  EXPECT_EQ(box.read(kPidFile), int32_bytes(-1));
  // A stored -1 reads back just like a failed read, so callers cannot tell the two apart from the
  // result.
  EXPECT_EQ(pidfile_get_pid(kPidFile), -1);
}

TEST(PidFile, ReadingShortOrMissingFilesGivesMinusOne) {
  testroot::SandboxRoot box;
  // Fewer than four bytes give -1, and of eight bytes the first four count, hence 77 and not 88. A
  // stored 0 is returned as 0 and is not treated as an error.
  struct Case {
    std::string content;
    int pid;
  } cases[] = {
      {"", -1},
      {std::string("\x01\x02\x03", 3), -1},
      {int32_bytes(77), 77},
      {int32_bytes(77) + int32_bytes(88), 77},
      {int32_bytes(0), 0},
  };
  for (const auto& c : cases) {
    box.write(kPidFile, c.content);
    EXPECT_EQ(pidfile_get_pid(kPidFile), c.pid) << c.content.size() << " bytes";
  }
  EXPECT_EQ(pidfile_get_pid("/var/run/no_such_pid"), -1);
  EXPECT_EQ(pidfile_get_pid(""), -1);
  EXPECT_EQ(pidfile_get_pid(nullptr), -1);
}

TEST(PidFile, WriteFailuresAreReported) {
  testroot::SandboxRoot box;
  EXPECT_EQ(pidfile_set_pid("", 5), -1);
  EXPECT_EQ(pidfile_set_pid(nullptr, 5), -1);
  EXPECT_EQ(pidfile_set_pid("/var/no_such_dir/pid", 5), -1);
  // A device that takes nothing: the pid is not saved and must not be reported so.
  ASSERT_EQ(::symlink("/dev/full", box.path("/var/run/full_pid").c_str()), 0);
  // Opening /dev/full succeeds and the write fails with ENOSPC. With buffered output that error
  // may not show until the flush or close, so those results matter as well.
  EXPECT_EQ(pidfile_set_pid("/var/run/full_pid", 5), -1);
  std::string log = box.syslog();
  EXPECT_NE(log.find("Error opening pidfile. pidfile: [/var/no_such_dir/pid]"), std::string::npos);
  EXPECT_NE(log.find("Invalid pid filename."), std::string::npos);
}

// The results are -1 for an invalid pid, 0 for a process that is gone, 1 for a zombie and 2 for a
// running one.
TEST(ProcessState, ByPidTellsGoneZombieAndRunning) {
  testroot::SandboxRoot box;
  EXPECT_EQ(get_process_state_bypid(0), -1);
  EXPECT_EQ(get_process_state_bypid(-5), -1);
  EXPECT_EQ(get_process_state_bypid(::getpid()), 2);
  Child child;
  EXPECT_EQ(get_process_state_bypid(child.pid()), 2);
  child.finish();
  EXPECT_EQ(get_process_state_bypid(child.pid()), 1);
  child.reap();
  EXPECT_EQ(get_process_state_bypid(child.pid()), 0);
  EXPECT_NE(box.syslog().find("Process status file not found: [/proc/" +
                              std::to_string(child.pid()) + "/status]"),
            std::string::npos);
}

TEST(ProcessState, ByPidFile) {
  testroot::SandboxRoot box;
  Child child;
  ASSERT_EQ(pidfile_set_pid(kPidFile, child.pid()), 1);
  EXPECT_EQ(get_process_state_bypidfile(kPidFile), 2);
  child.finish();
  EXPECT_EQ(get_process_state_bypidfile(kPidFile), 1);
  child.reap();
  EXPECT_EQ(get_process_state_bypidfile(kPidFile), 0);

  // -1, as the server writes at start-up: invalid, not "gone", so a monitor
  // does not restart anything.
  ASSERT_EQ(pidfile_set_pid(kPidFile, -1), 1);
  EXPECT_EQ(get_process_state_bypidfile(kPidFile), -1);
  EXPECT_NE(box.syslog().find("Error! Read pid not valid. pid filename: [" + std::string(kPidFile) +
                              "], pid: -1"),
            std::string::npos);
  // Two bytes are too few for a pid. Short, missing and null files all give -1, so 0 is kept for a
  // valid pid whose process is gone.
  box.write(kPidFile, "ab");
  EXPECT_EQ(get_process_state_bypidfile(kPidFile), -1);
  EXPECT_EQ(get_process_state_bypidfile("/var/run/missing_pid"), -1);
  EXPECT_EQ(get_process_state_bypidfile(nullptr), -1);
}

// The lookup by name uses other numbers than the one by pid: 1 is running, 0 is a zombie and -1 is
// not found or invalid.
TEST(ProcessState, ByNameGivesStateAndPid) {
  testroot::SandboxRoot box;
  box.write("/var/config/general_conf", "log_level=5\n");
  // 99 is a marker. An invalid name must leave it alone, while a valid name that is not found sets
  // it to 0.
  pid_t pid = 99;
  EXPECT_EQ(get_process_state_byname("", &pid), -1);
  EXPECT_EQ(pid, 99);
  EXPECT_EQ(get_process_state_byname(nullptr, &pid), -1);

  Child child;
  EXPECT_EQ(get_process_state_byname(child.name().c_str(), &pid), 1);
  EXPECT_EQ(pid, child.pid());
  child.finish();
  // Set back to the marker so the next check proves that the pid was written again, not left over.
  pid = 99;
  EXPECT_EQ(get_process_state_byname(child.name().c_str(), &pid), 0);
  EXPECT_EQ(pid, child.pid());
  child.reap();
  pid = 99;
  EXPECT_EQ(get_process_state_byname(child.name().c_str(), &pid), -1);
  EXPECT_EQ(pid, 0);
  std::string log = box.syslog();
  EXPECT_NE(log.find("Process not found: [" + child.name() + "]."), std::string::npos);
}

// Waits up to `seconds` for any child; returns its pid (status in *status) or 0.
pid_t wait_any_child(int* status, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    pid_t pid = ::waitpid(-1, status, WNOHANG);
    // 0 means that children exist but none has ended, so polling goes on. A negative result, such
    // as having no children, ends the wait at once and is returned as 0.
    if (pid != 0) return pid < 0 ? 0 : pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

TEST(StartProcess, RunsTheProgramFromTheRootWithOnlyItsPath) {
  testroot::SandboxRoot box;
  box.write("/var/config/general_conf", "log_level=5\n");
  std::string marker = box.path("/var/run/ran");
  box.write("/bin/probe", "#!/bin/sh\necho \"args=$#\" > '" + marker + "'\nexit 3\n");
  ::chmod(box.path("/bin/probe").c_str(), 0755);
  // start_process returns 0 without waiting for the program, so its exit status 3 is collected
  // separately below.
  EXPECT_EQ(start_process("/bin/probe"), 0);
  int status = 0;
  ASSERT_GT(wait_any_child(&status, 10), 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  // $# counts the arguments after the program path, and there are none.
  EXPECT_EQ(testroot::read_real(marker), "args=0\n");
  EXPECT_NE(box.syslog().find("Starting Process: [/bin/probe]"), std::string::npos);

  // A bare name is looked for in the root, not along the machine's PATH.
  ::unlink(marker.c_str());
  EXPECT_EQ(start_process("probe"), 0);
  ASSERT_GT(wait_any_child(&status, 10), 0);
  EXPECT_EQ(testroot::read_real(marker), "args=0\n");
}

TEST(StartProcess, ProgramsMissingFromTheRootAreSkipped) {
  testroot::SandboxRoot box;
  box.write("/var/config/general_conf", "log_level=5\n");
  EXPECT_EQ(start_process(""), -1);
  EXPECT_EQ(start_process(nullptr), -1);
  // A skipped program also gives 0, the same as a started one. Only the log and the absence of a
  // child show the difference.
  EXPECT_EQ(start_process("/bin/http-client"), 0);
  EXPECT_EQ(start_process("true"), 0);  // on the machine's PATH, not in the root
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);  // no child was started
  EXPECT_EQ(errno, ECHILD);
  std::string log = box.syslog();
  EXPECT_NE(log.find("Invalid bin filename."), std::string::npos);
  EXPECT_NE(log.find("Outside program not in the sandbox root, skipped: [/bin/http-client]"),
            std::string::npos);
  EXPECT_NE(log.find("Outside program not in the sandbox root, skipped: [true]"), std::string::npos);
}

TEST(StartProcess, AChildWhoseExecFailsEndsAtOnce) {
  testroot::SandboxRoot box;
  // The literal is split because the E would otherwise be read as part of the hex escape. The
  // length is 1 + 11 = 12 bytes, and the ELF mark is followed by no valid header, so exec fails.
  box.write("/bin/broken", std::string("\x7f" "ELF garbage", 12));
  ::chmod(box.path("/bin/broken").c_str(), 0755);
  EXPECT_EQ(start_process("/bin/broken"), 0);
  int status = 0;
  ASSERT_GT(wait_any_child(&status, 10), 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 127);  // not the test runner carrying on in the child
}

}  // namespace
