/*
 * Exercises the platform layer: settings read from the environment, the mapping of paths, ports
 * and keys, programs started from the sandbox root, the mirrored system log, and the real and fake
 * clocks. Apart from the first test and the FakeClock ones, the tests begin with a SandboxRoot,
 * which sets the SMSGW_ variables and has init_from_env read them. A test that changes a variable
 * must call init_from_env again before the change counts. Settings, clock, stop flag and log
 * identity are shared by the whole process, so tests put them back themselves or leave that to the
 * SandboxRoot destructor.
 */
#include "common/platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/sandbox_root.h"

namespace {

using Seconds = std::chrono::duration<double>;

// Uses the steady clock directly instead of the platform layer, so a scaled or fake platform clock
// cannot distort the limits on real time.
double real_elapsed(std::chrono::steady_clock::time_point since) {
  return Seconds(std::chrono::steady_clock::now() - since).count();
}

// There is deliberately no SandboxRoot: the test needs SMSGW_ROOT unset, which is the state a
// SandboxRoot destructor leaves behind.
TEST(Platform, RealPathIsUnchangedWithoutRoot) {
  EXPECT_EQ(platform::real_path("/var/config/api.conf"), "/var/config/api.conf");
}

// ---- settings ----------------------------------------------------------------

TEST(PlatformSettings, InvalidValuesAreRefusedAndChangeNothing) {
  testroot::SandboxRoot box;
  // The sandbox derives its offsets from the process id, so they are noted here instead of being
  // compared with constants.
  const int ports = platform::port_offset();
  const int keys = platform::ipc_key_offset();
  // The rows cover relative roots, text after a number (12x, 20x), empty strings, a fraction for a
  // key offset, an offset far beyond the port range, and time scales that are below 1 or not
  // finite.
  struct Case {
    const char* variable;
    const char* value;
  } cases[] = {
      {"SMSGW_ROOT", "relative/root"},   {"SMSGW_ROOT", "./here"},
      {"SMSGW_PORT_OFFSET", "abc"},      {"SMSGW_PORT_OFFSET", "12x"},
      {"SMSGW_PORT_OFFSET", ""},         {"SMSGW_PORT_OFFSET", "99999999999"},
      {"SMSGW_IPC_KEY_OFFSET", "seven"}, {"SMSGW_IPC_KEY_OFFSET", "1.5"},
      {"SMSGW_TIME_SCALE", "0.5"},       {"SMSGW_TIME_SCALE", "0"},
      {"SMSGW_TIME_SCALE", "-20"},       {"SMSGW_TIME_SCALE", "fast"},
      {"SMSGW_TIME_SCALE", ""},          {"SMSGW_TIME_SCALE", "inf"},
      {"SMSGW_TIME_SCALE", "nan"},       {"SMSGW_TIME_SCALE", "20x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    // The value is copied because the setenv call below may invalidate the pointer getenv
    // returned. It is null for SMSGW_TIME_SCALE, which this sandbox leaves unset; that variable
    // has to be removed again afterwards, since an empty value is itself refused.
    const char* before = std::getenv(c.variable);
    std::string saved = before != nullptr ? before : "";
    ::setenv(c.variable, c.value, 1);
    std::string error;
    EXPECT_FALSE(platform::init_from_env(&error));
    EXPECT_NE(error.find(c.variable), std::string::npos) << error;
    // A refusal must not apply part of the settings, so all four are compared whichever variable
    // was bad.
    EXPECT_EQ(platform::root(), box.root());
    EXPECT_EQ(platform::port_offset(), ports);
    EXPECT_EQ(platform::ipc_key_offset(), keys);
    EXPECT_EQ(platform::time_scale(), 1.0);
    if (before != nullptr) {
      ::setenv(c.variable, saved.c_str(), 1);
    } else {
      ::unsetenv(c.variable);
    }
  }
}

// Every offset that keeps all ports in 1-65535 and all keys in 1-2147483647
// is taken; any other says which value it moves out of range.
TEST(PlatformSettings, OffsetsAreTakenWhileEveryPortAndKeyStaysValid) {
  testroot::SandboxRoot box;
  // The limits follow from the outermost values: 40411 + 25124 = 65535 and 20205 - 20204 = 1 for
  // ports, 99 + 2147483548 = 2147483647 and 12 - 11 = 1 for keys. One step further is refused. The
  // twenty-digit offsets do not fit in 64 bits, yet the error still has to repeat their digits in
  // full.
  struct Case {
    const char* variable;
    const char* value;
    // Holds a part of the expected error text, which is searched for and not compared as a whole.
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"SMSGW_PORT_OFFSET", "25124", nullptr},
      {"SMSGW_PORT_OFFSET", "-20204", nullptr},
      {"SMSGW_PORT_OFFSET", "+300", nullptr},
      {"SMSGW_PORT_OFFSET", "70000", "out of range: port 20205 + 70000 > 65535"},
      {"SMSGW_PORT_OFFSET", "25125", "out of range: port 40411 + 25125 > 65535"},
      {"SMSGW_PORT_OFFSET", "-20205", "out of range: port 20205 - 20205 < 1"},
      {"SMSGW_PORT_OFFSET", "99999999999999999999", "out of range: port 20205 + 99999999999999999999 > 65535"},
      {"SMSGW_PORT_OFFSET", "abc", "SMSGW_PORT_OFFSET is not a number: \"abc\""},
      {"SMSGW_PORT_OFFSET", " 5", "not a number"},
      {"SMSGW_IPC_KEY_OFFSET", "1500000", nullptr},
      {"SMSGW_IPC_KEY_OFFSET", "2147483548", nullptr},
      {"SMSGW_IPC_KEY_OFFSET", "-11", nullptr},
      {"SMSGW_IPC_KEY_OFFSET", "2147483549", "out of range: key 99 + 2147483549 > 2147483647"},
      {"SMSGW_IPC_KEY_OFFSET", "-12", "out of range: key 12 - 12 < 1"},
      {"SMSGW_IPC_KEY_OFFSET", "-99999999999999999999", "out of range: key 99 - 99999999999999999999 < 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    // Both variables in the table are set by the SandboxRoot, so getenv cannot return null here;
    // building a string from null would be undefined.
    std::string saved = std::getenv(c.variable);
    ::setenv(c.variable, c.value, 1);
    std::string error;
    bool ok = platform::init_from_env(&error);
    if (c.error == nullptr) {
      EXPECT_TRUE(ok) << error;
      // Reads back the offset that belongs to the row's variable. std::stoi accepts a sign, so
      // "+300" is compared as 300.
      int taken = std::string(c.variable) == "SMSGW_PORT_OFFSET" ? platform::port_offset()
                                                                 : platform::ipc_key_offset();
      EXPECT_EQ(taken, std::stoi(c.value));
    } else {
      EXPECT_FALSE(ok);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    ::setenv(c.variable, saved.c_str(), 1);
  }
  // The error also has to tell which offsets would work. The result of init_from_env is ignored
  // here because the text alone is under test.
  std::string saved = std::getenv("SMSGW_PORT_OFFSET");
  ::setenv("SMSGW_PORT_OFFSET", "70000", 1);
  std::string error;
  platform::init_from_env(&error);
  EXPECT_NE(error.find("(offsets from -20204 to 25124 keep every port in 1-65535)"), std::string::npos) << error;
  ::setenv("SMSGW_PORT_OFFSET", saved.c_str(), 1);
}

TEST(PlatformSettings, ValidValuesMapPathsPortsAndKeys) {
  testroot::SandboxRoot box;
  ::setenv("SMSGW_ROOT", (box.root() + "//").c_str(), 1);
  ::setenv("SMSGW_PORT_OFFSET", "300", 1);
  ::setenv("SMSGW_IPC_KEY_OFFSET", "-5", 1);
  ::setenv("SMSGW_TIME_SCALE", "20", 1);
  std::string error;
  ASSERT_TRUE(platform::init_from_env(&error)) << error;
  EXPECT_TRUE(platform::sandboxed());
  // The root was given with two trailing slashes, which must be gone; otherwise joined paths would
  // contain "//" and differ from those of the box.
  EXPECT_EQ(platform::root(), box.root());
  EXPECT_EQ(platform::real_path("/dev/ttyS0"), box.root() + "/dev/ttyS0");
  // Absolute paths move below the root, while a relative or empty path comes back as it was.
  EXPECT_EQ(platform::real_path("relative/x"), "relative/x");
  EXPECT_EQ(platform::real_path(""), "");
  // 20205 + 300 = 20505, and a negative offset works the same way: 99 - 5 = 94.
  EXPECT_EQ(platform::port(20205), 20505);
  EXPECT_EQ(platform::ipc_key(99), 94);
  EXPECT_EQ(platform::time_scale(), 20.0);

  ::unsetenv("SMSGW_ROOT");
  ::unsetenv("SMSGW_PORT_OFFSET");
  ::unsetenv("SMSGW_IPC_KEY_OFFSET");
  ::unsetenv("SMSGW_TIME_SCALE");
  // With the four variables unset, a new read has to return to the defaults: no root, offsets of 0
  // and scale 1. The box remembers its own directory, so its destructor can still remove it.
  ASSERT_TRUE(platform::init_from_env(&error));
  EXPECT_FALSE(platform::sandboxed());
  EXPECT_EQ(platform::port(20205), 20205);
  EXPECT_EQ(platform::ipc_key(12), 12);
  EXPECT_EQ(platform::time_scale(), 1.0);
}

// ---- everything below the root -------------------------------------------

TEST(PlatformSandbox, FilesTemporaryFilesAndSocketsLandBelowTheRoot) {
  testroot::SandboxRoot box;
  // The box writes to the real path, while platform::fopen is given the logical one. Reading the
  // same line back shows that both lead to one file.
  box.write("/var/config/general_conf", "log_level=4\n");
  FILE* f = platform::fopen("/var/config/general_conf", "r");
  ASSERT_NE(f, nullptr);
  char line[64] = "";
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  std::fclose(f);
  EXPECT_STREQ(line, "log_level=4\n");

  std::string name = "/tmp/smsgw-platform-probe-XXXXXX";
  // mkstemp takes a logical template and replaces it with the logical name it chose, not the real
  // one. The caller can therefore pass the name on to other platform functions, as is done below.
  int fd = platform::mkstemp(&name);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // rfind with position 0 tests whether the name starts with this prefix.
  EXPECT_EQ(name.rfind("/tmp/smsgw-platform-probe-", 0), 0u);
  // The suffix was chosen (it may itself contain an X by chance).
  EXPECT_NE(name, "/tmp/smsgw-platform-probe-XXXXXX");
  EXPECT_EQ(name.size(), std::string("/tmp/smsgw-platform-probe-XXXXXX").size());
  EXPECT_TRUE(box.exists(name));
  EXPECT_TRUE(platform::exists(name));
  EXPECT_NE(::access(name.c_str(), F_OK), 0);  // not in the machine's /tmp

  std::string moved = "/var/run/moved";
  // Both names are logical, so rename has to map the source and the target.
  EXPECT_EQ(platform::rename(name, moved), 0);
  EXPECT_TRUE(box.exists(moved));
  EXPECT_EQ(platform::unlink(moved), 0);
  EXPECT_FALSE(box.exists(moved));
  // /var/AddressBook does not exist in a new sandbox, so the missing parent has to be created too.
  EXPECT_EQ(platform::mkdir_p("/var/AddressBook/sub"), 0);
  EXPECT_TRUE(box.exists("/var/AddressBook/sub"));
  int o = platform::open("/var/run/opened", O_WRONLY | O_CREAT | O_TRUNC);
  ASSERT_GE(o, 0);
  ::close(o);
  EXPECT_TRUE(box.exists("/var/run/opened"));

  // A local datagram socket bound at the real path of its logical name.
  int server = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(server, 0);
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::string real = platform::real_path("/var/run/UNIXSOCKET");
  // sun_path is a small fixed array and strcpy also copies the final zero, so the real path must
  // be strictly shorter than the array.
  ASSERT_LT(real.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, real.c_str());
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  struct stat st;
  ASSERT_EQ(::stat(box.path("/var/run/UNIXSOCKET").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  int client = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_EQ(::sendto(client, "P_JB", 4, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 4);
  char buf[16] = "";
  // Four bytes are sent without a final zero, and a datagram arrives whole, so the text is
  // compared by length.
  EXPECT_EQ(::recv(server, buf, sizeof buf, 0), 4);
  EXPECT_EQ(std::string(buf, 4), "P_JB");
  ::close(client);
  ::close(server);
}

TEST(PlatformSandbox, OutsideProgramsRunOnlyFromTheRoot) {
  testroot::SandboxRoot box;
  std::string record = box.path("/var/run/recorded");
  // The script runs outside the platform layer and gets no path mapping, so the real path of the
  // record file is written into it.
  box.write("/bin/recorder", "#!/bin/sh\necho \"$@\" > '" + record + "'\nexit 7\n");
  ::chmod(box.path("/bin/recorder").c_str(), 0755);
  // With false the call waits and returns the program's exit status, here 7. The record shows that
  // the arguments arrive without the program path.
  EXPECT_EQ(platform::run_program({"/bin/recorder", "-s", "pool.example"}, false), 7);
  EXPECT_EQ(testroot::read_real(record), "-s pool.example\n");

  ::unlink(record.c_str());
  // With true the call returns the child's pid without waiting for the exit, so the caller has to
  // reap the child. The old record was removed first, so the text read below must come from this
  // run.
  pid_t pid = platform::run_program({"/bin/recorder", "bg"}, true);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(testroot::read_real(record), "bg\n");

  // Missing from the root: logged and skipped, even where the machine has one.
  EXPECT_EQ(platform::run_program({"/bin/msntp", "-r", "pool"}, false), -1);
  EXPECT_EQ(platform::run_program({"/bin/date", "010100002030"}, false), -1);
  EXPECT_EQ(platform::run_program({"/bin/date", "010100002030"}, true), -1);
  EXPECT_EQ(platform::run_program({"sh", "-c", "exit 0"}, false), -1);
  EXPECT_EQ(platform::run_program({}, false), -1);
  // waitpid gives -1 when there are no children at all. A child still running would give 0, and a
  // finished one its pid.
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);  // nothing else was started
  std::string log = box.syslog();
  for (const char* p : {"/bin/msntp", "/bin/date", "sh"}) {
    EXPECT_NE(log.find(std::string("Outside program not in the sandbox root, skipped: [") + p + "]"),
              std::string::npos)
        << p << "\n"
        << log;
  }
}

TEST(PlatformSyslog, MirrorLinesFollowTheCurrentRoot) {
  std::string first_log;
  {
    testroot::SandboxRoot first;
    platform::open_syslog("modem", 0, LOG_LOCAL0);
    platform::syslog_line(LOG_INFO, "sentlog: [SENT TO] : +1 : [MSG] : two\r\nlines");
    // The log must be read inside this block, because the destructor of the first root removes the
    // directory with the file.
    first_log = first.syslog();
  }
  testroot::SandboxRoot second;
  // open_syslog is not called again: the identity "modem" has to survive the change of root while
  // the mirror moves to the new file.
  platform::syslog_line(LOG_DEBUG, "in the second root");
  std::string second_log = second.syslog();
  std::string ident = "modem[" + std::to_string(::getpid()) + "]: ";
  // The carriage return and the line feed each become a space, hence two spaces, so one message
  // stays on one line of the log.
  EXPECT_NE(first_log.find(ident + "info: sentlog: [SENT TO] : +1 : [MSG] : two  lines\n"),
            std::string::npos)
      << first_log;
  EXPECT_EQ(first_log.find("second root"), std::string::npos);
  EXPECT_NE(second_log.find(ident + "debug: in the second root\n"), std::string::npos) << second_log;
  EXPECT_EQ(second_log.find("sentlog"), std::string::npos);
}

TEST(PlatformSyslog, ScopedIdentityIsPutBackAfterItsLines) {
  testroot::SandboxRoot box;
  const std::string pid = "[" + std::to_string(::getpid()) + "]: ";
  platform::open_syslog("modem", 0, LOG_LOCAL0);
  {
    platform::ScopedSyslogIdentity other("mdmlink3-modem", 0, LOG_LOCAL0);
    platform::syslog_line(LOG_INFO, "under the other identity");
    {
      // Identities nest: when this one ends, "mdmlink3-modem" has to come back, not the outermost
      // "modem".
      platform::ScopedSyslogIdentity nested("inner", 0, LOG_LOCAL0);
      platform::syslog_line(LOG_INFO, "nested");
    }
    platform::syslog_line(LOG_INFO, "other again");
  }
  platform::syslog_line(LOG_INFO, "back home");
  std::string log = box.syslog();
  // The space before the last "modem" matters. Without it the search could also match the end of
  // "mdmlink3-modem".
  for (const std::string& line :
       {"mdmlink3-modem" + pid + "info: under the other identity\n", "inner" + pid + "info: nested\n",
        "mdmlink3-modem" + pid + "info: other again\n", " modem" + pid + "info: back home\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

TEST(PlatformSyslog, EmergencyLineGoesToStandardErrorAndTheMirror) {
  testroot::SandboxRoot box;
  platform::syslog_line(LOG_INFO, "opened");
  // Capturing starts after the ordinary line, so the captured text is exactly what emergency_line
  // wrote: the bare message without identity or level. The mirror adds the level "crit".
  testing::internal::CaptureStderr();
  platform::emergency_line("segment violation");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "segment violation\n");
  EXPECT_NE(box.syslog().find(": crit: segment violation\n"), std::string::npos) << box.syslog();
}

// ---- the clock -----------------------------------------------------------

TEST(PlatformClock, RealClockRunsFasterByTheTimeScale) {
  testroot::SandboxRoot box(20);
  // Null selects the real clock, which runs at the configured scale.
  platform::set_clock(nullptr);
  ASSERT_EQ(platform::time_scale(), 20.0);
  double logical_before = platform::now();
  auto start = std::chrono::steady_clock::now();
  // At scale 20, two logical seconds take 2 / 20 = 0.1 real seconds. The upper limit of 1.5 leaves
  // room for a busy machine but stays below an unscaled pause. The lower limit of 0.05 shows that
  // a real pause took place.
  platform::sleep_for(2);
  double real = real_elapsed(start);
  EXPECT_LT(real, 1.5);
  EXPECT_GE(real, 0.05);
  EXPECT_GE(platform::now() - logical_before, 1.9);

  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  fd_set set;
  FD_ZERO(&set);
  FD_SET(p[0], &set);
  start = std::chrono::steady_clock::now();
  // Nothing is written to the pipe, so select can end only by its time-out, which must be scaled
  // like a pause. The first argument is the highest descriptor plus one, as select requires.
  EXPECT_EQ(platform::clock().select_read(p[0] + 1, &set, 2), 0);
  EXPECT_LT(real_elapsed(start), 1.5);
  ::close(p[0]);
  ::close(p[1]);
}

TEST(PlatformClock, AtScaleOneTheClockIsTheRealTime) {
  testroot::SandboxRoot box;
  platform::set_clock(nullptr);
  // time() counts whole seconds and is read a moment later, so a difference of up to two seconds
  // is allowed.
  EXPECT_NEAR(platform::now(), static_cast<double>(::time(nullptr)), 2.0);
  struct timeval tv;
  platform::clock().wall_time(&tv);
  EXPECT_NEAR(static_cast<double>(tv.tv_sec), static_cast<double>(::time(nullptr)), 2.0);
}

// Runs as a signal handler, so request_stop must stay limited to what is allowed there: no locks,
// no allocation and no logging.
void raise_stop(int) { platform::request_stop(); }

TEST(PlatformClock, AStopRequestEndsAPause) {
  testroot::SandboxRoot box;
  platform::set_clock(nullptr);
  platform::request_stop();  // raised before the pause starts
  auto start = std::chrono::steady_clock::now();
  platform::sleep_for(60);
  EXPECT_LT(real_elapsed(start), 1.0);
  // The ended pause does not clear the request. Left set, it would end the next pause at once and
  // the signal case would not be tested.
  platform::clear_stop();

  struct sigaction sa = {};
  struct sigaction old = {};
  sa.sa_handler = raise_stop;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(::sigaction(SIGALRM, &sa, &old), 0);
  struct itimerval timer = {};
  // Fires once after 0.1 seconds, because it_interval stays zero.
  timer.it_value.tv_usec = 100000;
  ::setitimer(ITIMER_REAL, &timer, nullptr);
  start = std::chrono::steady_clock::now();
  platform::sleep_for(60);  // raised by a signal handler during the pause
  EXPECT_LT(real_elapsed(start), 5.0);
  // Shows that the handler ran, so the pause was not cut short for some other reason.
  EXPECT_TRUE(platform::stop_requested());
  ::sigaction(SIGALRM, &old, nullptr);
  platform::clear_stop();
}

TEST(FakeClock, TimeMovesOnlyWhenTheCodeWaits) {
  // A fraction of .25 is exact in binary, so the comparisons below can ask for equality instead of
  // a tolerance.
  platform::FakeClock fake(1'700'000'000.25);
  platform::set_clock(&fake);
  EXPECT_EQ(platform::now(), 1'700'000'000.25);
  // The whole-second form drops the fraction, while wall_time turns it into 250000 microseconds.
  EXPECT_EQ(platform::now_s(), 1'700'000'000);
  struct timeval tv;
  fake.wall_time(&tv);
  EXPECT_EQ(tv.tv_sec, 1'700'000'000);
  EXPECT_EQ(tv.tv_usec, 250000);

  platform::sleep_for(30);
  EXPECT_EQ(platform::now(), 1'700'000'030.25);
  EXPECT_EQ(fake.slept(), 30);
  // Zero and negative pauses neither move the clock back nor count as sleep.
  platform::sleep_for(0);
  platform::sleep_for(-5);
  EXPECT_EQ(fake.slept(), 30);
  fake.advance(10);  // moving the clock by hand is not sleeping
  fake.set(1'800'000'000);
  EXPECT_EQ(fake.slept(), 30);
  EXPECT_EQ(platform::now(), 1'800'000'000);
  // The fake is a local object and no SandboxRoot resets the clock in this test. It must be taken
  // out before it goes out of scope, or the platform layer would keep a pointer to a dead object.
  platform::set_clock(nullptr);
  EXPECT_NEAR(platform::now(), static_cast<double>(::time(nullptr)), 2.0);
}

TEST(FakeClock, SelectCountsATimeOutAsSpentAndReportsReadyDescriptors) {
  // This fake is called directly and not installed with set_clock, so nothing has to be put back
  // at the end.
  platform::FakeClock fake(1000);
  fake.real_poll_ms = 20;
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  fd_set set;

  auto start = std::chrono::steady_clock::now();
  FD_ZERO(&set);
  FD_SET(p[0], &set);
  EXPECT_EQ(fake.select_read(p[0] + 1, &set, 30), 0);  // a 30-second time-out, at once
  EXPECT_EQ(fake.now(), 1030);
  // select rewrites the set in place, and a time-out leaves it empty. That is why the set is
  // filled again before each call.
  EXPECT_FALSE(FD_ISSET(p[0], &set));
  EXPECT_LT(real_elapsed(start), 1.0);

  FD_ZERO(&set);
  FD_SET(p[0], &set);
  EXPECT_EQ(fake.select_read(p[0] + 1, &set, 0), 0);  // a poll spends nothing
  EXPECT_EQ(fake.now(), 1030);

  // The byte is not read here, so the descriptor is ready when select is called.
  ASSERT_EQ(::write(p[1], "x", 1), 1);
  FD_ZERO(&set);
  FD_SET(p[0], &set);
  EXPECT_EQ(fake.select_read(p[0] + 1, &set, 30), 1);
  EXPECT_TRUE(FD_ISSET(p[0], &set));
  EXPECT_EQ(fake.now(), 1030);  // data at once: no time passes
  // The clock moved 30 seconds through the time-out, but slept() counts sleep_for pauses and not
  // time spent in select.
  EXPECT_EQ(fake.slept(), 0);
  ::close(p[0]);
  ::close(p[1]);
}

}  // namespace
