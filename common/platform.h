// The appliance's fixed names (paths, UDP ports, shared-memory keys, outside
// programs, the clock) made relocatable, so that the programs can run on a
// development machine, in CI and in tests without touching the machine's own
// files, ports, processes or clock.
//
// Configured once per process from the environment (platform::init_from_env):
//   SMSGW_ROOT            absolute directory; every absolute path is taken below it
//   SMSGW_PORT_OFFSET     added to every UDP port
//   SMSGW_IPC_KEY_OFFSET  added to every System V shared-memory key
//   SMSGW_TIME_SCALE      every pause, wait, time-out and period runs this much faster
//
// Inside the programs every path stays the appliance's logical path ("/tmp/abc-0-2",
// "/dev/ttyS0"); it is mapped to the real one only where a system call is made,
// through real_path().
#pragma once

#include <signal.h>
#include <sys/select.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/ipc.h>

#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// ---- configuration -------------------------------------------------------

// Reads the four variables. On an invalid value (not a number, a relative root,
// a scale below 1, an offset that moves a port out of 1-65535 or a key out of
// 1-2147483647) returns false with a reason in *error and changes nothing.
bool init_from_env(std::string* error);

// init_from_env, or a message on standard error and exit status 2.
void init_or_exit(const char* program_name);

bool sandboxed();                 // SMSGW_ROOT is set
const std::string& root();        // "" on the appliance
int port_offset();
int ipc_key_offset();
double time_scale();

// ---- names ---------------------------------------------------------------

// The appliance's fixed UDP ports and shared-memory keys, which the offsets move.
const std::vector<int>& logical_ports();
const std::vector<key_t>& logical_keys();

// The one mapping from a logical path to the path a system call uses.
std::string real_path(const std::string& logical);
int port(int logical_port);       // logical UDP port + offset
key_t ipc_key(key_t logical_key); // logical shared-memory key + offset

// File helpers that take logical paths.
FILE* fopen(const std::string& logical, const char* mode);
int open(const std::string& logical, int flags, mode_t mode = 0644);
bool exists(const std::string& logical);
int unlink(const std::string& logical);
int rename(const std::string& from_logical, const std::string& to_logical);
int mkdir_p(const std::string& logical);  // 0, or -1 with errno
// mkstemp on a logical template ("/tmp/cm-cli-common-api-write-XXXXXX"): the
// template is filled with the chosen name (still logical); returns the fd or -1.
int mkstemp(std::string* logical_template);

// ---- the clock -----------------------------------------------------------

// Every pause, wait, time-out and "seconds since" test goes through the clock,
// so that SMSGW_TIME_SCALE applies to all of them and unit tests can use a fake.
// Times are logical seconds since the epoch: at scale 1 they are the real time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double now() = 0;                   // logical seconds since the epoch
  time_t now_s() { return static_cast<time_t>(now()); }
  // Real wall-clock time of day, for timestamps printed in log lines.
  virtual void wall_time(struct timeval* tv) = 0;
  // Pause for logical seconds. Ends early when stop_requested() is raised.
  virtual void sleep(double seconds) = 0;
  // select() for readability with a logical time-out (negative: wait forever).
  // Same results as select(); an interruption gives -1 with errno EINTR.
  virtual int select_read(int nfds, fd_set* readfds, double timeout_seconds) = 0;
};

Clock& clock();
// Replaces the process clock (tests); nullptr restores the real one.
void set_clock(Clock* clock);

// A clock for unit tests: time moves only when the code sleeps or a wait times
// out, so a 30-second time-out costs nothing. select_read looks at the real
// descriptors for a short real moment before it counts the time-out as spent.
class FakeClock : public Clock {
 public:
  explicit FakeClock(double start = 1'700'000'000.0) : now_(start) {}
  double now() override { return now_; }
  void wall_time(struct timeval* tv) override;
  void sleep(double seconds) override;
  int select_read(int nfds, fd_set* readfds, double timeout_seconds) override;
  void advance(double seconds) { now_ += seconds; }
  void set(double t) { now_ = t; }
  double slept() const { return slept_; }  // total logical seconds slept
  // Real milliseconds select_read waits for a descriptor before it gives up.
  int real_poll_ms = 50;

 private:
  double now_;
  double slept_ = 0;
};

// Shorthands for the process clock.
inline double now() { return clock().now(); }
inline time_t now_s() { return clock().now_s(); }
inline void sleep_for(double seconds) { clock().sleep(seconds); }

// ---- stop requests -------------------------------------------------------

// Raised by a signal handler that asks the process to end; pauses end early
// and the loops look at it after every wait. Async-signal-safe to raise.
void request_stop();
bool stop_requested();
void clear_stop();  // tests

// ---- outside programs ----------------------------------------------------

// Runs an outside program of the appliance ("/bin/msntp", "/sbin/create_address_book_tar",
// "/bin/date"...). argv[0] is its logical path. With a sandbox root it is run
// only from the root; when the root has none, the call is logged and skipped
// (result -1), never taken from the machine's own PATH. No shell is involved.
// background: do not wait; returns the child's pid (or -1). Otherwise waits and
// returns the exit status (or -1).
int run_program(const std::vector<std::string>& argv, bool background);

// The file to exec for an outside program given by its logical path. On the
// appliance: the path itself (true). With a sandbox root: the path below the
// root (a bare name is looked for in the root's /bin and /sbin); false, with a
// log line, when the root has no such executable: the call is then skipped.
bool resolve_program(const std::string& logical, std::string* real);

// ---- system log ----------------------------------------------------------

// openlog() for the process, and remembers the identity for the mirror.
void open_syslog(const char* identity, int option, int facility);
// closelog(); the mirror keeps the last identity for lines written after it.
void close_syslog();

// The system log under another identity for a few lines: the identity,
// option and facility open before are put back when the object ends (or the
// log is closed again when none was open).
class ScopedSyslogIdentity {
 public:
  ScopedSyslogIdentity(const char* identity, int option, int facility);
  ~ScopedSyslogIdentity();
  ScopedSyslogIdentity(const ScopedSyslogIdentity&) = delete;
  ScopedSyslogIdentity& operator=(const ScopedSyslogIdentity&) = delete;

 private:
  bool was_open_;
  std::string identity_;
  int option_;
  int facility_;
};
// One line to the system log; with a sandbox root also appended, whole, to
// $SMSGW_ROOT/var/log/messages as "<time> <identity>[<pid>]: <priority>: <text>".
// Not async-signal-safe.
void syslog_line(int priority, const char* text);
// Async-signal-safe: writes one diagnostic line to standard error and, in a
// sandbox, to the mirror (a single write each). For fatal-signal handlers.
void emergency_line(const char* text);

}  // namespace platform
