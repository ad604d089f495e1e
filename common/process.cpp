// Process helpers: start a program in the background, ask for a process's
// state, read and write pid files.
#include "common/process.h"
#include "common/scoped_file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/logging.h"
#include "common/platform.h"

namespace {

constexpr const char* kSource = "common/utilities";
constexpr size_t kStatusBlock = 255;
constexpr size_t kCmdRespMax = 63;

using File = ScopedFile;

const char* or_empty(const char* s) { return s != nullptr ? s : ""; }

// One entry of the process table, as the system's process lister shows it.
struct ProcessEntry {
  int pid = 0;
  int ppid = 0;
  unsigned uid = 0;
  char state = '?';
  std::string name;  // the kernel's command name
};

bool read_entry(int pid, ProcessEntry* entry) {
  std::string dir = "/proc/" + std::to_string(pid);
  File file(std::fopen((dir + "/stat").c_str(), "r"));  // a system path, never mapped
  if (file.f == nullptr) return false;
  char buf[512];
  size_t n = std::fread(buf, 1, sizeof buf - 1, file.f);
  buf[n] = '\0';
  // "pid (name) S ppid ...": the name may hold blanks and parentheses.
  char* open = std::strchr(buf, '(');
  char* close = std::strrchr(buf, ')');
  if (open == nullptr || close == nullptr || close < open || close[1] != ' ') return false;
  entry->pid = pid;
  entry->name.assign(open + 1, close);
  entry->state = close[2];
  entry->ppid = std::atoi(close + 4);
  struct stat st;
  entry->uid = ::stat(dir.c_str(), &st) == 0 ? st.st_uid : 0;
  return true;
}

}  // namespace

std::vector<int> all_pids() {
  std::vector<int> pids;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return pids;
  while (struct dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (end != e->d_name && *end == '\0' && pid > 0) pids.push_back(static_cast<int>(pid));
  }
  ::closedir(dir);
  std::sort(pids.begin(), pids.end());
  return pids;
}

namespace {

// The first line, in pid order, whose command name contains `name`, laid out
// with the state letter as field 2 and the pid as field 4 (F S UID PID PPID CMD).
std::string find_process_line(const char* name) {
  for (int pid : all_pids()) {
    ProcessEntry e;
    if (!read_entry(pid, &e) || e.name.find(name) == std::string::npos) continue;
    char line[kCmdRespMax + 1];
    std::snprintf(line, sizeof line, "0 %c %u %d %d %s", e.state, e.uid, e.pid, e.ppid,
                  e.name.c_str());
    return line;
  }
  return "";
}

}  // namespace

int start_process(const char* path) {
  if (path == nullptr || *path == '\0') {
    log_printf(5, "debug: %s: %d: %s: Invalid bin filename.", kSource, __LINE__, __func__);
    return -1;
  }
  log_printf(5, "debug: %s: %d: %s: Starting Process: [%s]", kSource, __LINE__, __func__, path);
  std::string program;
  if (!platform::resolve_program(path, &program)) return 0;  // logged and skipped
  pid_t pid = fork();
  if (pid != 0) return 0;  // parent, or a failed fork: the child is reaped elsewhere
  log_printf(5, "debug: %s: %d: %s: Call exec.", kSource, __LINE__, __func__);
  char* argv[] = {const_cast<char*>(path), nullptr};
  if (platform::sandboxed()) {
    execv(program.c_str(), argv);  // never the machine's own PATH
  } else {
    execvp(path, argv);
  }
  _exit(127);  // the child never returns into the caller's code
}

int get_process_state_bypid(pid_t pid) {
  log_printf(5, "debug: %s: %d: %s: get process state by pid. pid: %d", kSource, __LINE__,
             __func__, static_cast<int>(pid));
  if (pid <= 0) {
    log_printf(4, "debug: %s: %d: %s: Invalid pid.", kSource, __LINE__, __func__);
    return -1;
  }
  char status_path[64];
  std::snprintf(status_path, sizeof status_path, "/proc/%d/status", static_cast<int>(pid));
  File file(std::fopen(status_path, "r"));  // a system path, never mapped
  if (file.f == nullptr) {
    log_printf(3, "debug: %s: %d: %s: Process status file not found: [%s]", kSource, __LINE__,
               __func__, status_path);
    return 0;
  }
  log_printf(5, "debug: %s: %d: %s: Read pid's status file.", kSource, __LINE__, __func__);
  char block[kStatusBlock + 1];
  size_t n = std::fread(block, 1, kStatusBlock, file.f);
  block[n] = '\0';
  if (n != kStatusBlock) {
    log_printf(3, "debug: %s: %d: %s: Error reading pid's status file!", kSource, __LINE__,
               __func__);
    return 2;
  }
  if (std::strstr(block, "(zombie)") != nullptr) {
    log_printf(4, "debug: %s: %d: %s: Found zombie in pid status file!", kSource, __LINE__,
               __func__);
    return 1;
  }
  log_printf(5, "debug: %s: %d: %s: Zombie not found. Return 1.", kSource, __LINE__, __func__);
  return 2;
}

int get_process_state_bypidfile(const char* pidfile) {
  int pid = pidfile_get_pid(pidfile);
  if (pid > 0) return get_process_state_bypid(pid);
  log_printf(3, "debug: %s: %d: %s: Error! Read pid not valid. pid filename: [%s], pid: %d",
             kSource, __LINE__, __func__, or_empty(pidfile), pid);
  return -1;
}

// The process table is read from /proc directly, with the fields the process
// lister would have shown (state letter and pid); no shell is involved.
int get_process_state_byname(const char* name, pid_t* pid) {
  if (name == nullptr || *name == '\0') {
    log_printf(5, "debug: %s: %d: %s: Invalid process name.", kSource, __LINE__, __func__);
    return -1;
  }
  if (pid != nullptr) *pid = 0;
  std::string cmd_resp = find_process_line(name);
  if (cmd_resp.empty()) {
    log_printf(5, "debug: %s: %d: %s: Process not found: [%s].", kSource, __LINE__, __func__,
               name);
    return -1;
  }
  char line[kCmdRespMax + 1];
  std::snprintf(line, sizeof line, "%s", cmd_resp.c_str());
  int result = 1;
  int found_pid = 0;
  char* save = nullptr;
  char* field = strtok_r(line, " ", &save);
  for (int i = 1; field != nullptr && i <= 7; ++i, field = strtok_r(nullptr, " ", &save)) {
    if (i == 2) result = std::strcmp(field, "Z") == 0 ? 0 : 1;
    if (i == 4) found_pid = std::atoi(field);
  }
  if (pid != nullptr) *pid = found_pid;
  log_printf(5, "debug: %s: %d: %s: cmd_resp: [%s], cmd_resp length: %d", kSource, __LINE__,
             __func__, cmd_resp.c_str(), static_cast<int>(cmd_resp.size()));
  log_printf(5, "debug: %s: %d: %s: Process status: %d, pid: %d", kSource, __LINE__, __func__,
             result, found_pid);
  return result;
}

int pidfile_get_pid(const char* path) {
  if (path == nullptr || *path == '\0') {
    log_printf(3, "debug: %s: %d: %s: Invalid pid filename.", kSource, __LINE__, __func__);
    return -1;
  }
  File file(platform::fopen(path, "r"));
  if (file.f == nullptr) {
    log_printf(3, "debug: %s: %d: %s: Error opening pid file. pid filename: [%s]", kSource,
               __LINE__, __func__, path);
    return -1;
  }
  int32_t pid = 0;
  if (std::fread(&pid, sizeof pid, 1, file.f) == 1 && !std::feof(file.f)) return pid;
  log_printf(3, "debug: %s: %d: %s: Error! No pid number found in pid file! pid filename: [%s]",
             kSource, __LINE__, __func__, path);
  return -1;
}

int pidfile_set_pid(const char* path, int pid) {
  if (path == nullptr || *path == '\0') {
    log_printf(3, "debug: %s: %d: %s: Invalid pid filename.", kSource, __LINE__, __func__);
    return -1;
  }
  log_printf(5, "debug: %s: %d: %s: Save pid to pidfile. pid: %d, pidfile: [%s]", kSource,
             __LINE__, __func__, pid, path);
  FILE* f = platform::fopen(path, "w");
  if (f == nullptr) {
    log_printf(3, "debug: %s: %d: %s: Error opening pidfile. pidfile: [%s]", kSource, __LINE__,
               __func__, path);
    return -1;
  }
  int32_t value = pid;
  bool written = std::fwrite(&value, sizeof value, 1, f) == 1;
  written = (std::fclose(f) == 0) && written;
  if (!written) {
    // A pid file that does not hold the pid must not be reported as saved.
    log_printf(3, "debug: %s: %d: %s: Error writing pidfile. pidfile: [%s]", kSource, __LINE__,
               __func__, path);
    return -1;
  }
  return 1;
}
