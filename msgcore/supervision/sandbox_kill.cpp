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
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace

bool process_runs_program(pid_t pid, const char* logical_program) {
  if (pid <= 0 || logical_program == nullptr || *logical_program == '\0') return false;
  std::string proc = "/proc/" + std::to_string(pid);
  std::string real = platform::real_path(logical_program);
  std::vector<std::string> args = command_line(pid, 3);
  if (args.empty()) return false;
  // Started as this program: argv[0] is its logical or real path...
  if (args[0] != logical_program && args[0] != real) {
    // ...or, for a script, the interpreter runs it as its first argument.
    bool script = false;
    for (size_t i = 1; i < args.size(); ++i) script = script || args[i] == real;
    if (!script) return false;
  } else {
    // The executable must be the program's file (links resolved).
    char* resolved = ::realpath(real.c_str(), nullptr);
    char exe[4096];
    ssize_t n = ::readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
    bool same = resolved != nullptr && n > 0 && std::string(exe, static_cast<size_t>(n)) == resolved;
    std::free(resolved);
    if (!same) return false;
  }
  if (!platform::sandboxed()) return true;
  // Programs of other roots run the same files: the process must belong to this root.
  std::string environ = read_small_file(proc + "/environ");
  std::string mine = "SMSGW_ROOT=" + platform::root();
  size_t at = 0;
  while (at < environ.size()) {
    size_t end = environ.find('\0', at);
    if (end == std::string::npos) end = environ.size();
    if (environ.compare(at, end - at, mine) == 0) return true;
    at = end + 1;
  }
  return false;
}

bool signal_checked(pid_t pid, int sig, const char* logical_program) {
  if (pid <= 0) return false;
  if (platform::sandboxed() && !process_runs_program(pid, logical_program)) {
    SLOG_D(3, "Pid %d does not run %s of this root: not signalled", static_cast<int>(pid),
           logical_program);
    return false;
  }
  return ::kill(pid, sig) == 0;
}

void kill_earlier_mdmlink_and_time_client() {
  if (!platform::sandboxed()) {
    int ignored = std::system("killall -9 mdmlink msntp 1>/dev/null 2>/dev/null");
    (void)ignored;
    return;
  }
  PidRecord record;
  if (read_pid_record(&record) && record.pid != 0) {
    signal_checked(record.pid, SIGKILL, "/bin/mdmlink");
  }
  for (int pid : all_pids()) {
    if (pid != ::getpid() && process_runs_program(pid, "/bin/msntp")) ::kill(pid, SIGKILL);
  }
}

void stop_http_client_by_name() {
  if (!platform::sandboxed()) {
    int ignored = std::system("killall -TERM http-client");
    (void)ignored;
    return;
  }
  int pid = pidfile_get_pid("/var/run/httpclient_pid");
  if (pid > 0) signal_checked(pid, SIGTERM, "/bin/http-client");
}
