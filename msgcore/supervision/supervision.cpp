/*
 * Starts, watches and stops mdmlink and the http-client. For mdmlink the pid table file is the
 * shared record: create_pid_table() zeroes it, a spawn stores the child's pid, mdmlink_monitor()
 * reads it to decide on a respawn, and the dial-out pair rewrites it to take mdmlink off the modem
 * and bring it back. The table must exist before the first spawn, which opens it without creating
 * it. The http-client is followed through its own pid file. g_srv.modem_enabled[0] decides whether
 * the monitor or a release may start mdmlink.
 */
#include "msgcore/supervision/supervision.h"

#include <errno.h>
#include <stdarg.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/logging.h"
#include "common/platform.h"
#include "common/process.h"
#include "msgcore/core/signals.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/core/state.h"
#include "msgcore/jobs/job_handover.h"
#include "msgcore/supervision/sandbox_kill.h"

static constexpr const char* kSource = "msgcore";

namespace {

// The record lies at offset 0. pwrite leaves the file position alone, and a short write counts as
// a failure.
bool write_record(int fd, const PidRecord& record) {
  return ::pwrite(fd, &record, sizeof record, 0) == static_cast<ssize_t>(sizeof record);
}

// The new child's pid goes into the table at once, not only when mdmlink
// writes its own record: a server that dies in between would otherwise leave
// a child that the next server's start-up cannot find and end, and two
// modem processes would share the port.
void note_child_in_pid_table(pid_t pid, const char* dev_name) {
  int fd = platform::open(MDMLINK_PID_FILE, O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  PidRecord r;
  // A table too short for a whole record is treated as empty rather than used in part.
  if (::pread(fd, &r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) r = PidRecord{};
  // A name already in the table is kept. dialout_release() relies on this: it writes the name
  // first and the spawn then adds the pid.
  if (r.device[0] == '\0') std::strncpy(r.device, dev_name, kMaxDeviceName);
  r.pid = static_cast<uint16_t>(pid);
  write_record(fd, r);
  ::close(fd);
}

// Waits for a stopped mdmlink; a shutdown request ends the wait.
void wait_for_child(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0) {
    // A signal interrupts waitpid with EINTR, and the wait goes on unless a stop was requested.
    // Any other error ends it, such as ECHILD when the child has been reaped already.
    if (errno != EINTR || shutdown_requested) return;
  }
}

}  // namespace

bool read_pid_record(PidRecord* record) {
  int fd = platform::open(MDMLINK_PID_FILE, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  PidRecord r;
  ssize_t n = ::read(fd, &r, sizeof r);
  ::close(fd);
  if (n <= 0) return false;
  // Forces an end to the name, so that a damaged table cannot make a reader run past the array.
  r.device[sizeof r.device - 1] = '\0';
  *record = r;
  return true;
}

void write_device_list(int modem_count) {
  platform::unlink(kWirelessModems);
  FILE* f = platform::fopen(kWirelessModems, "w");
  if (f == nullptr) return;
  if (modem_count == 1) {
    std::fputs("/dev/ttyS0\n", f);
  } else {
    // Three modems give /dev/ttyMU1a, /dev/ttyMU1b and /dev/ttyMU1c.
    for (int i = 0; i < modem_count; ++i) std::fprintf(f, "/dev/ttyMU1%c\n", 'a' + i);
  }
  std::fclose(f);
}

// All zeros means no pid, no device and no dial-out. mdmlink_monitor() takes such a record as
// invalid and does nothing until a spawn has filled it.
bool create_pid_table() {
  int fd = platform::open(MDMLINK_PID_FILE, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  char zeros[kPidTableSize] = {0};
  bool ok = ::write(fd, zeros, sizeof zeros) == static_cast<ssize_t>(sizeof zeros);
  ::close(fd);
  return ok;
}

int read_modem_enabled(int index) {
  char path[64];
  std::snprintf(path, sizeof path, "/var/config/mdm%d_initstrings", index);
  char value[256] = {0};
  read_config_value(path, "status", value);
  value[19] = '\0';  // the setting holds at most 19 characters
  // The word must match exactly; any other text, or an empty value, counts as disabled.
  return std::strcmp(value, "enable") == 0 ? 1 : 0;
}

pid_t spawn_mdmlink_for_modem(const char* dev_name) {
  SLOG_D(3, "Spawn MDMLINK. dev_name:[%s]", dev_name);
  // Worked out before the fork, so that the child has nothing to do but exec.
  std::string program = platform::real_path(kMdmlinkProgram);
  pid_t pid = ::fork();
  if (pid == 0) {
    // The child never comes back into the server's code.
    char* argv[] = {const_cast<char*>(kMdmlinkProgram), const_cast<char*>(dev_name), nullptr};
    ::execv(program.c_str(), argv);
    // _exit skips the exit handlers and stdio buffers copied from the server, which exit() would
    // run and flush a second time. 127 is the shell's status for a command that could not be run.
    _exit(127);
  }
  // Parent side. When the fork fails the pid is -1: the table stays as it was and the caller gets
  // -1.
  if (pid > 0) note_child_in_pid_table(pid, dev_name);
  return pid;
}

// Makes one check and respawns mdmlink when it is a zombie or gone. Each doubtful case, such as an
// unreadable table, no pid or an unknown state, returns without a spawn, because a second mdmlink
// would share the port with the first. before_respawn may be null.
void mdmlink_monitor(void (*before_respawn)()) {
  int fd = platform::open(MDMLINK_PID_FILE, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  PidRecord r;
  ssize_t n = ::read(fd, &r, sizeof r);
  ::close(fd);
  if (n <= 0) {
    SLOG_D(5, "Error reading MDMLINK_PID_FILE");
    return;
  }
  r.device[sizeof r.device - 1] = '\0';
  int pid = r.pid;
  if (pid == 0 || r.device[0] == '\0') {
    SLOG_D(5, "Invalid MDMLINK Pid or Device. Pid: %d, Device: [%s]", pid, r.device);
    return;
  }
  // During a dial-out the modem is lent out, so a missing mdmlink is intended.
  if (r.dialout == 1) return;
  if (g_srv.modem_enabled[0] == 0) return;
  // Below 0 the state could not be found out, 0 is no such process, 1 a zombie, and 2 or more a
  // running one.
  int state = get_process_state_bypid(pid);
  if (state < 0) {
    SLOG_D(5, "Error processing MDMLINK state. Pid: %d, Device: [%s]", pid, r.device);
    return;
  }
  if (state >= 2) {
    SLOG_D(5, "MDMLINK process running. Pid: %d, Device: [%s]", pid, r.device);
    return;
  }
  if (state == 1) {
    SLOG_D(3, "MDMLINK process went zombie. Pid: %d, Device: [%s]", pid, r.device);
  } else {
    SLOG_D(3, "MDMLINK process not found. Pid: %d, Device: [%s]", pid, r.device);
  }
  SLOG_D(3, "Respawn mdmlink. Device: [%s]", r.device);
  // Called while the old process is known to be dead and the new one does not exist yet, so the
  // hook can deal with what the old one left behind.
  if (before_respawn != nullptr) before_respawn();
  // Nothing goes to the new one before it asks for work.
  g_srv.dispatch_busy = 1;
  spawn_mdmlink_for_modem(kModemDevice);
  // Comes after the spawn, as in the start-up sequence.
  handover_after_mdmlink_restart();
}

// Uses the same state scale as mdmlink_monitor(). It does not look at g_srv.monitor_http_client
// itself, so that check is up to the caller.
void httpclient_monitor() {
  int state = get_process_state_bypidfile(kHttpClientPidFile);
  if (state < 0) {
    SLOG_D(5, "Error processing Http-Client state.");
    return;
  }
  if (state >= 2) {
    SLOG_D(5, "Http-Client is running.");
    return;
  }
  if (state == 1) SLOG_D(5, "Http-Client went zombie.");
  SLOG_D(5, "Respawn Http-Client.");
  start_process(kHttpClientProgram);
}

void start_http_client_at_startup() {
  SLOG_D(5, "Kill Http-Client.");
  stop_http_client_by_name();
  // Must follow the stop: in a sandbox stop_http_client_by_name() takes the pid from this file,
  // and -1 would leave it nothing to signal.
  pidfile_set_pid(kHttpClientPidFile, -1);
  char value[256] = {0};
  read_config_value("/var/config/http_server_conf", "status", value);
  if (std::strcmp(value, "enable") == 0) {
    SLOG_D(5, "Starting Http-Client");
    start_process(kHttpClientProgram);
    SLOG_D(5, "Non-polling is enabled, monitor Http-Client.");
    g_srv.monitor_http_client = 1;
  } else {
    SLOG_D(5, "Non-polling is disabled, Don't monitor Http-Client.");
    g_srv.monitor_http_client = 0;
  }
}

// Takes the second word of the command: "DialoutRelease /dev/ttyS0 x" gives "/dev/ttyS0". Two
// spaces in a row give an empty name, which is refused. The name is returned even when it is
// refused, so callers must test reason, which is empty for an accepted name.
std::string dialout_device_name(const char* command, std::string* reason) {
  reason->clear();
  const char* space = std::strchr(command, ' ');
  std::string name;
  if (space != nullptr) {
    const char* start = space + 1;
    const char* end = std::strchr(start, ' ');
    name = end != nullptr ? std::string(start, end) : std::string(start);
  }
  // A trailing line break is not part of the name.
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  if (name.empty()) {
    *reason = "device name missing";
  } else if (name.size() > kMaxDeviceName) {
    *reason = "device name too long";
  } else if (name.compare(0, 5, "/dev/") != 0 || name.find("..") != std::string::npos) {
    *reason = "not a device path";
  }
  return name;
}

// The pid table, read and write. Without it a dial-out can neither stop nor
// restart mdmlink: the command is refused and the server goes on serving (a
// datagram must never end it).
static int open_pid_table_for_dialout(const char* command_name, std::string* reason) {
  int fd = platform::open(MDMLINK_PID_FILE, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *reason = "pid table not available";
    SLOG_D(3, "%s refused: cannot open [%s]", command_name, MDMLINK_PID_FILE);
  }
  return fd;
}

// Stops mdmlink so that another program can use the modem. The name is checked and logged, but the
// device stored in the table is left as it is.
DialoutResult dialout_request(const char* command, std::string* reason) {
  std::string name = dialout_device_name(command, reason);
  if (!reason->empty()) {
    SLOG_D(3, "DialoutRequest refused (%s): [%s]", reason->c_str(), command);
    return DialoutResult::refused;
  }
  int fd = open_pid_table_for_dialout("DialoutRequest", reason);
  if (fd < 0) return DialoutResult::refused;
  PidRecord r;
  ssize_t n = ::pread(fd, &r, sizeof r, 0);
  if (n < static_cast<ssize_t>(sizeof r)) r = PidRecord{};
  r.device[sizeof r.device - 1] = '\0';
  pid_t old_pid = r.pid;
  syslog_printf(LOG_DEBUG, "debug: %s: %s: device name[%s], mdmlink pid:%d", kSource, "dialout_request",
               name.c_str(), static_cast<int>(old_pid));
  // Written before the signal. From here on mdmlink_monitor() sees pid 0 and the dial-out mark, so
  // it does not respawn the process that is about to end. The old pid was saved above for the
  // kill.
  r.pid = 0;
  r.dialout = 1;
  write_record(fd, r);
  // When no signal was sent there is nothing to wait for, and the request still counts as done.
  if (old_pid != 0 && signal_checked(old_pid, SIGTERM, kMdmlinkProgram)) {
    platform::sleep_for(2);
    // Collects the child, so that it does not stay a zombie and has really left the port before
    // the result is returned.
    wait_for_child(old_pid);
  }
  ::close(fd);
  return DialoutResult::done;
}

DialoutResult dialout_release(const char* command, std::string* reason) {
  std::string name = dialout_device_name(command, reason);
  if (!reason->empty()) {
    SLOG_D(3, "DialoutRelease refused (%s): [%s]", reason->c_str(), command);
    return DialoutResult::refused;
  }
  int fd = open_pid_table_for_dialout("DialoutRelease", reason);
  if (fd < 0) return DialoutResult::refused;
  // The record is built anew and not read from the file, so the earlier one is replaced as a
  // whole.
  PidRecord r;
  // Fits, because dialout_device_name() has refused any name longer than kMaxDeviceName.
  std::memcpy(r.device, name.c_str(), name.size());
  syslog_printf(LOG_DEBUG, "debug: %s: %s: device name:[%s]", kSource, "dialout_release", r.device);
  syslog_printf(LOG_DEBUG, "debug: %s: %s: mdmlink pid:%d", kSource, "dialout_release", 0);
  // Has to be written before the spawn, which reads the record back and adds the child's pid; the
  // other way round, that pid would be overwritten.
  write_record(fd, r);
  ::close(fd);
  syslog_printf(LOG_DEBUG, "debug: %s: %s: dev name:[%s]", kSource, "dialout_release", r.device);
  if (g_srv.modem_enabled[0] != 0) {
    SLOG_D(3, "Respawn MDMLINK after dial out release. Device name: [%s]", r.device);
    // Uses the device named in the command, whereas mdmlink_monitor() respawns on kModemDevice.
    spawn_mdmlink_for_modem(r.device);
  }
  return DialoutResult::done;
}
