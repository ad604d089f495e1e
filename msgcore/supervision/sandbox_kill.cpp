/*
 * Finds processes through /proc and signals them. Outside a sandbox, a process is picked by its
 * executable link alone. In a sandbox, process_runs_program() compares the command line, then the
 * executable unless a script is run, and last the root named in the environment, because several
 * roots can run the same files at once. signal_checked() joins that test to kill() for a pid that
 * came from a file, which may since have been given to another process.
 */
#include "msgcore/supervision/sandbox_kill.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/platform.h"
#include "common/process.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/supervision/supervision.h"

static constexpr const char* kSource = "msgcore";

namespace {

// Gives "" for a file that cannot be opened as well as for an empty one. It reads until the end,
// as /proc files do not tell their size; the limit is tested before each read, so the result can
// pass 65536 by less than one buffer.
std::string read_small_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string out;
  char buf[4096];
  ssize_t n;
  while (out.size() < 65536 && (n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, n);
  ::close(fd);
  return out;
}

// The first entries of /proc/<pid>/cmdline.
std::vector<std::string> command_line(pid_t pid, size_t count) {
  std::string raw = read_small_file("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> args;
  size_t start = 0;
  while (start < raw.size() && args.size() < count) {
    // The kernel ends each argument with a zero byte. An empty argument is kept as an empty entry,
    // so positions stay right.
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// The target of /proc/<pid>/exe; "" when it cannot be read (gone, a zombie,
// not ours to look at).
std::string executable_of(pid_t pid) {
  char exe[4096];
  ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
  // readlink adds no zero byte, so the string is built from the returned length.
  return n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
}

}  // namespace

bool runs_program_file(pid_t pid, const std::string& file) {
  std::string exe = executable_of(pid);
  if (exe.empty()) return false;
  // realpath gives null when the file is missing, and the path is then compared as given. The "
  // (deleted)" ending is what Linux adds to the link of a removed file.
  char* resolved = ::realpath(file.c_str(), nullptr);
  std::string target = resolved != nullptr ? resolved : file;
  std::free(resolved);
  // A program file replaced or removed since the process started it.
  return exe == target || exe == target + " (deleted)";
}

int signal_processes_of_program_file(const std::string& file, int sig) {
  int signalled = 0;
  for (pid_t pid : all_pids()) {
    // The server leaves itself out, and a process that is gone by the time of the kill is not
    // counted.
    if (pid != ::getpid() && runs_program_file(pid, file) && ::kill(pid, sig) == 0) ++signalled;
  }
  return signalled;
}

bool process_runs_program(pid_t pid, const char* logical_program) {
  if (pid <= 0 || logical_program == nullptr || *logical_program == '\0') return false;
  std::string proc = "/proc/" + std::to_string(pid);
  std::string real = platform::real_path(logical_program);
  // Three entries cover a script whose first line gives one option: interpreter, option, script
  // path. For "#!/bin/sh -e" the script is args[2].
  std::vector<std::string> args = command_line(pid, 3);
  if (args.empty()) return false;
  // Started as this program: argv[0] is its logical or real path...
  if (args[0] != logical_program && args[0] != real) {
    // ...or, for a script, the interpreter runs it as its first argument.
    bool script = false;
    for (size_t i = 1; i < args.size(); ++i) script = script || args[i] == real;
    if (!script) return false;
  } else if (!runs_program_file(pid, real)) {
    return false;  // the executable must be the program's file
  }
  if (!platform::sandboxed()) return true;
  // Programs of other roots run the same files: the process must belong to this root.
  std::string environ = read_small_file(proc + "/environ");
  std::string mine = "SMSGW_ROOT=" + platform::root();
  size_t at = 0;
  while (at < environ.size()) {
    size_t end = environ.find('\0', at);
    if (end == std::string::npos) end = environ.size();
    // Whole entries are compared, so the root /tmp/a does not match a process of /tmp/ab.
    if (environ.compare(at, end - at, mine) == 0) return true;
    at = end + 1;
  }
  return false;
}

bool signal_checked(pid_t pid, int sig, const char* logical_program) {
  if (pid <= 0) return false;
  // Outside a sandbox the test stops at its first half, and the pid is signalled unchecked.
  if (platform::sandboxed() && !process_runs_program(pid, logical_program)) {
    SLOG_D(3, "Pid %d does not run %s of this root: not signalled", static_cast<int>(pid),
           logical_program);
    return false;
  }
  return ::kill(pid, sig) == 0;
}

void kill_earlier_mdmlink_and_time_client() {
  if (!platform::sandboxed()) {
    signal_processes_of_program_file(kMdmlinkProgram, SIGKILL);
    signal_processes_of_program_file(kTimeClientProgram, SIGKILL);
    return;
  }
  PidRecord record;
  // A pid of 0 means that the table names no running mdmlink, as after create_pid_table() or
  // during a dial-out.
  if (read_pid_record(&record) && record.pid != 0) {
    signal_checked(record.pid, SIGKILL, kMdmlinkProgram);
  }
  // The time client is looked up by program among all processes, not by a stored pid.
  for (int pid : all_pids()) {
    if (pid != ::getpid() && process_runs_program(pid, kTimeClientProgram)) ::kill(pid, SIGKILL);
  }
}

void stop_http_client_by_name() {
  if (!platform::sandboxed()) {
    signal_processes_of_program_file(kHttpClientProgram, SIGTERM);
    return;
  }
  int pid = pidfile_get_pid(kHttpClientPidFile);
  if (pid > 0) signal_checked(pid, SIGTERM, kHttpClientProgram);
}
