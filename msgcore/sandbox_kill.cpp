/*
 * Ends the modem process, the time client and the http client, in one of two ways. Outside a
 * sandbox it runs killall, which picks processes by name across the system. In a sandbox it finds
 * candidates through the pid record, the pid file or a scan of /proc, and signals a process only
 * if it runs the program under the sandbox root, so equally named programs elsewhere keep running.
 */
#include "msgcore/sandbox_kill.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/platform.h"
#include "common/process.h"
#include "msgcore/srvlog.h"
#include "msgcore/supervision.h"

static constexpr const char* kSource = "msgcore";

namespace {

std::string read_small_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string out;
  char buf[4096];
  // Files under /proc report no useful size, so the text is read in blocks until the end or until
  // 64 KiB are held.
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
    // The last entry may lack its NUL; it then runs to the end of the text.
    if (end == std::string::npos) end = raw.size();
    args.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::vector<pid_t> all_pids() {
  std::vector<pid_t> pids;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return pids;
  while (struct dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    long v = std::strtol(e->d_name, &end, 10);
    // The whole name must be a positive number, which leaves out entries such as "self" and
    // "meminfo".
    if (end != e->d_name && *end == '\0' && v > 0) pids.push_back(static_cast<pid_t>(v));
  }
  ::closedir(dir);
  return pids;
}

}  // namespace

// Tests the executable link first and falls back to the command line, so that scripts are
// recognised as well. A process that has gone yields neither and gives false.
bool process_runs_program(pid_t pid, const std::string& real_program) {
  if (pid <= 0 || real_program.empty()) return false;
  char exe[4096];
  // readlink writes no terminator, so one byte is held back for it.
  ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = '\0';
    if (real_program == exe) return true;
  }
  // A script: the interpreter is the executable and the script its first argument.
  std::vector<std::string> args = command_line(pid, 3);
  // Entry 0 is the interpreter. Looking at the next two allows for one option before the script,
  // as in "sh -e /root/bin/http-client".
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == real_program) return true;
  }
  return false;
}

bool signal_checked(pid_t pid, int sig, const char* logical_program) {
  // To kill, zero and negative numbers mean process groups, so they must not get through.
  if (pid <= 0) return false;
  if (platform::sandboxed() && !process_runs_program(pid, platform::real_path(logical_program))) {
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
  // A pid of 0 in the record means there is no process to signal.
  if (read_pid_record(&record) && record.pid != 0) {
    signal_checked(record.pid, SIGKILL, "/bin/mdmlink");
  }
  std::string msntp = platform::real_path("/bin/msntp");
  for (pid_t pid : all_pids()) {
    // The full real path must match, and this process is left out of the scan.
    if (pid != ::getpid() && process_runs_program(pid, msntp)) ::kill(pid, SIGKILL);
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
