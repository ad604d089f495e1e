/*
 * Locates the modem process, reads its ready byte from shared memory and has it renew its
 * statistics file. read_pid_table decodes the pid file and checks the pid against /proc;
 * refresh_statistics signals only a process that passed this check, then polls the file's
 * modification time.
 */
#include "tools/web/modem_process.h"

#include <signal.h>
#include <sys/shm.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/platform.h"
#include "tools/web/files.h"

namespace web {
namespace {

constexpr const char* kStatsFile = "/var/run/sms_stats_modem0";

std::string proc_file(int pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The pid names a running mdmlink, and in a sandbox one of this sandbox: a
// signal never reaches a process that this gateway did not start.
bool is_our_mdmlink(int pid) {
  // A recorded pid may since have been reused by another program, hence the name check. The kernel
  // ends comm with a newline, and an unreadable file gives "", which does not match.
  if (pid <= 0 || proc_file(pid, "comm") != "mdmlink\n") return false;
  if (!platform::sandboxed()) return true;
  std::string env = proc_file(pid, "environ");
  std::string want = std::string("SMSGW_ROOT=") + platform::root();
  // environ separates its entries with NUL bytes. Whole entries are compared, so a root of /tmp/a
  // does not match /tmp/ab.
  for (size_t pos = 0; pos < env.size();) {
    size_t end = env.find('\0', pos);
    if (end == std::string::npos) end = env.size();
    if (env.compare(pos, end - pos, want) == 0) return true;
    pos = end + 1;
  }
  return false;
}

}  // namespace

ModemProcess read_pid_table() {
  ModemProcess m;
  std::string table;
  if (!read_file("/var/run/mdmlink_pid_file", &table) || table.size() < 20) return m;
  // Bytes 0-15 hold the device, 16-17 the pid and 18-19 the flag. strnlen copes with a name that
  // fills all 16 bytes without a NUL.
  m.device.assign(table.data(), strnlen(table.data(), 16));
  uint16_t pid, flag;
  std::memcpy(&pid, table.data() + 16, 2);
  std::memcpy(&flag, table.data() + 18, 2);
  m.pid = pid;
  m.dialout = flag == 1;
  m.running = is_our_mdmlink(m.pid);
  return m;
}

char ready_byte() {
  // Size 0 without IPC_CREAT only looks up an existing segment and never creates one.
  int id = shmget(platform::ipc_key(99), 0, 0);
  if (id < 0) return 0;
  void* p = shmat(id, nullptr, SHM_RDONLY);
  if (p == reinterpret_cast<void*>(-1)) return 0;
  char byte = *static_cast<const char*>(p);
  shmdt(p);
  return byte;
}

bool refresh_statistics(double seconds) {
  ModemProcess m = read_pid_table();
  if (!m.running) return false;
  // Taken before the signal: a file rewritten at once would otherwise look unchanged until the
  // time ran out.
  const long long before = file_mtime_ns(kStatsFile);
  if (::kill(m.pid, SIGUSR1) != 0) return false;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (file_mtime_ns(kStatsFile) != before) return true;
  }
  return false;
}

}  // namespace web
