/*
 * Collects the appliance's state from shared memory, files, /proc and a socket probe, and reports
 * a source that cannot be read as false, -1 or an empty result. Logical paths pass through
 * platform::real_path and the segment key through platform::ipc_key before use. read_modem_process
 * joins the pid table with runs_program, and refresh_modem_statistics relies on the resulting
 * running flag. Nothing is cached, so every call reads afresh.
 */
#include "tools/smsctl/appliance_state.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/platform.h"

namespace smsctl {
namespace {

constexpr int kStatusKey = 99;
constexpr const char* kPidTable = "/var/run/mdmlink_pid_file";
constexpr const char* kStatisticsFile = "/var/run/sms_stats_modem0";

// An unreadable file gives the same empty string as an empty one; callers that need a fixed record
// check the size.
std::string slurp(const std::string& real) {
  std::ifstream in(real, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The wall clock is used because the results are compared with file modification times.
double real_now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

double modified_at(const std::string& logical) {
  struct stat st;
  if (::stat(platform::real_path(logical).c_str(), &st) != 0) return -1;
  return static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
}

}  // namespace

bool read_status_byte(int index, char* byte) {
  // Size 0 without IPC_CREAT finds an existing segment and never makes one.
  int id = ::shmget(platform::ipc_key(kStatusKey), 0, 0);
  if (id < 0) return false;
  struct shmid_ds ds;
  // The cast turns a negative index into a huge value, so it is refused too.
  if (::shmctl(id, IPC_STAT, &ds) != 0 || static_cast<size_t>(index) >= ds.shm_segsz) return false;
  void* at = ::shmat(id, nullptr, SHM_RDONLY);
  if (at == reinterpret_cast<void*>(-1)) return false;
  *byte = static_cast<const char*>(at)[index];
  ::shmdt(at);
  return true;
}

std::string modem_state_words(char byte) {
  if (byte == '1') return "ready";
  if (byte == '0') return "not ready";
  char b[32];
  std::snprintf(b, sizeof b, "unknown (0x%02x)", static_cast<unsigned char>(byte));
  return b;
}

std::map<std::string, std::string> read_key_values(const std::string& logical) {
  std::map<std::string, std::string> values;
  std::istringstream in(slurp(platform::real_path(logical)));
  for (std::string line; std::getline(in, line);) {
    size_t eq = line.find('=');
    // The first '=' splits the line: "a=b=c" stores "b=c" under "a". Lines without a key are
    // skipped, and a repeated key keeps its last value.
    if (eq != std::string::npos && eq > 0) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

std::vector<long long> read_numbers(const std::string& logical) {
  std::vector<long long> numbers;
  std::istringstream in(slurp(platform::real_path(logical)));
  for (std::string line; std::getline(in, line);) {
    char* end = nullptr;
    long long v = std::strtoll(line.c_str(), &end, 10);
    // The first line that is not a whole number ends the reading; the numbers before it are kept.
    if (line.empty() || *end != '\0') break;
    numbers.push_back(v);
  }
  return numbers;
}

double age_of(const std::string& logical) {
  double at = modified_at(logical);
  return at < 0 ? -1 : real_now() - at;
}

ModemProcess read_modem_process() {
  ModemProcess m;
  std::string record = slurp(platform::real_path(kPidTable));
  if (record.size() < 20) return m;
  m.table = true;
  // The name field is 16 bytes and may lack a terminator when full. The pid and the dial-out flag
  // follow as two 16-bit values in host byte order.
  m.device.assign(record.data(), strnlen(record.data(), 16));
  uint16_t pid = 0, dialout = 0;
  std::memcpy(&pid, record.data() + 16, 2);
  std::memcpy(&dialout, record.data() + 18, 2);
  m.pid = pid;
  m.dialout = dialout == 1;
  m.running = m.pid > 0 && runs_program(m.pid, "/bin/mdmlink");
  return m;
}

pid_t read_pid_file(const std::string& logical) {
  std::string bytes = slurp(platform::real_path(logical));
  int32_t pid = -1;
  if (bytes.size() < 4) return -1;
  std::memcpy(&pid, bytes.data(), 4);
  return pid;
}

bool runs_program(pid_t pid, const std::string& logical_program) {
  if (pid <= 0) return false;
  const std::string proc = "/proc/" + std::to_string(pid);
  char exe[4096];
  ssize_t n = ::readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
  char* file = ::realpath(platform::real_path(logical_program).c_str(), nullptr);
  // Linux appends " (deleted)" to the link once the running file has been replaced or removed, and
  // such a process still counts.
  bool same = n > 0 && file != nullptr &&
              (std::string(exe, static_cast<size_t>(n)) == file ||
               std::string(exe, static_cast<size_t>(n)) == std::string(file) + " (deleted)");
  std::free(file);
  if (!same || !platform::sandboxed()) return same;
  // The programs of every sandbox run the same built files: this root's only.
  std::string environ = slurp(proc + "/environ");
  // The closing NUL makes the match exact: root /tmp/a does not match a process of /tmp/ab.
  return environ.find("SMSGW_ROOT=" + platform::root() + '\0') != std::string::npos;
}

bool refresh_modem_statistics(const ModemProcess& modem, double timeout) {
  // SIGUSR1 ends a process that does not handle it, so an unconfirmed pid is not signalled.
  if (!modem.running) return false;
  // Taken before the signal, so that a fast rewrite is noticed. A missing file gives -1, and its
  // first appearance then counts as a change.
  const double before = modified_at(kStatisticsFile);
  if (::kill(modem.pid, SIGUSR1) != 0) return false;
  const double until = real_now() + timeout;
  while (real_now() < until) {
    // Rewritten whole: the last line is there once the new file is complete.
    double now_at = modified_at(kStatisticsFile);
    if (now_at >= 0 && now_at != before &&
        slurp(platform::real_path(kStatisticsFile)).find("sim_status=") != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool udp_port_free(int port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool bindable = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return bindable;
}

}  // namespace smsctl
