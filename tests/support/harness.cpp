/*
 * Gives each test a private directory tree, port offset and shared-memory key offset, and runs the
 * programs under test inside it. A Sandbox takes a numbered slot under a file lock, derives both
 * offsets from it and passes them on through SMSGW_ environment variables. Sinks, UDP peers and
 * the simulator translate logical paths and ports through the Sandbox they are given, so it must
 * be created first and destroyed last. Ended processes go into one table shared by the whole
 * process, because the kernel hands out an exit status only once. Waiting is done by polling
 * against a steady clock, and setup failures are reported as test failures rather than thrown.
 */
#include "tests/support/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/platform.h"

extern char** environ;

namespace harness {
namespace {

// The UDP ports of the appliance, all of which get the sandbox offset.
const int kPorts[] = {20205, 20207, 20208, 32000, 40403, 40404, 40405, 40406,
                      40407, 40408, 40409, 40410, 40411};
// Logical keys that slot_free() probes and the Sandbox destructor removes; a key added to
// create_segments() belongs here too.
const key_t kKeys[] = {99, 12};
// Slots run from 1 to 240. The highest port, 40411, becomes 40411 + 24000 = 64411 in the last
// slot, still below 65536; a larger count has to keep to that limit.
constexpr int kSlots = 240;           // offset slot k: ports +100*k, keys +base+1000*k
constexpr key_t kKeyBase = 500000;
constexpr const char* kLockDir = "/tmp/smsgw-harness-locks";

// Moves the starting slot on for each sandbox of this process.
std::atomic<int> g_counter{0};
std::mutex g_slot_mutex;
std::map<int, int> g_slot_locks;  // slot -> lock descriptor held by this process

// Tests by binding and closing again, so the answer holds for that moment only and reserves
// nothing.
bool udp_port_free(int port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// With size 0 and no IPC_CREAT, shmget only looks a key up. Any error but ENOENT, such as a
// segment this user may not open, counts as taken.
bool slot_free(int k) {
  for (int p : kPorts)
    if (!udp_port_free(p + 100 * k)) return false;
  for (key_t key : kKeys)
    if (shmget(key + kKeyBase + 1000 * k, 0, 0) >= 0 || errno != ENOENT) return false;
  return true;
}

// Takes an offset slot that no other sandbox (of any process) holds: an flock
// on a per-slot file, released by the kernel when the holder dies.
int take_slot() {
  // The result is not checked: the directory usually exists already, and if it cannot be made,
  // every open below fails and the function returns -1.
  mkdir(kLockDir, 01777);
  std::lock_guard<std::mutex> g(g_slot_mutex);
  // Spreads processes over the slots so that they seldom try the same one first. With pid 1000 and
  // counter 0, 31000 % 240 = 40, so slot 41 is tried first; the next call starts at 47 and tries
  // slot 48.
  int start = static_cast<int>((getpid() * 31 + g_counter++ * 7) % kSlots);
  for (int i = 0; i < kSlots; ++i) {
    int k = 1 + (start + i) % kSlots;
    // Slots of this process are skipped without opening the file; flock would refuse them as well,
    // since a second open counts as another holder.
    if (g_slot_locks.count(k)) continue;
    std::string path = std::string(kLockDir) + "/slot-" + std::to_string(k);
    // Close-on-exec matters here: the lock belongs to the open file, so a started program that
    // inherited the descriptor would keep the slot locked after the test process is gone.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      continue;
    }
    // Checked only once the lock is held, so no other harness can claim the slot meanwhile. This
    // catches ports or segments still in use by programs that hold no lock.
    if (!slot_free(k)) {
      close(fd);
      continue;
    }
    // The descriptor stays open on purpose, as closing it gives the lock up.
    g_slot_locks[k] = fd;
    return k;
  }
  return -1;
}

// Closing the descriptor drops the lock. The lock file itself stays, because deleting it could
// leave two processes holding locks on different files of the same name.
void release_slot(int k) {
  std::lock_guard<std::mutex> g(g_slot_mutex);
  auto it = g_slot_locks.find(k);
  if (it == g_slot_locks.end()) return;
  close(it->second);
  g_slot_locks.erase(it);
}

// Uses lstat so that symbolic links are removed and not followed; the sandbox's /bin links lead
// into the build tree, which must survive.
void remove_tree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        remove_tree(path + "/" + n);
      }
      closedir(d);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// Creates each prefix in turn: "/tmp/a/b" gives "/tmp", "/tmp/a", "/tmp/a/b". Errors are ignored
// because existing directories are normal; a real failure shows when the caller opens its file.
void make_dirs(const std::string& real) {
  for (size_t i = 1; i <= real.size(); ++i)
    if (i == real.size() || real[i] == '/') mkdir(real.substr(0, i).c_str(), 0755);
}

// A missing file and an empty one both give "". Reading to the end of the stream instead of asking
// for the size also works for /proc files, which report size 0.
std::string slurp(const std::string& real) {
  std::ifstream in(real, std::ios::binary);
  if (!in) return "";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Follows the shell's convention: exit code 3 gives 3, death by SIGKILL (9) gives 137.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// A timeout of zero or less looks once without waiting. A hang-up also counts as readable, so the
// caller's read then meets the end of the stream.
bool wait_readable(int fd, double timeout) {
  pollfd p{fd, POLLIN, 0};
  int ms = timeout <= 0 ? 0 : static_cast<int>(timeout * 1000);
  for (;;) {
    int r = poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

// pid -> decoded status, for processes already waited for. Sandboxes may be
// used from several threads at once, so the table is only touched under its lock.
std::mutex g_reaped_mutex;
// waitpid yields a status once; without this table a second stop() or wait_exit() on the same pid
// would get an error instead of the status.
std::map<pid_t, int> g_reaped;

// status may be null when the caller only asks whether the process has been waited for.
bool reaped_status(pid_t pid, int* status) {
  std::lock_guard<std::mutex> g(g_reaped_mutex);
  auto it = g_reaped.find(pid);
  if (it == g_reaped.end()) return false;
  if (status != nullptr) *status = it->second;
  return true;
}

void remember_reaped(pid_t pid, int status) {
  std::lock_guard<std::mutex> g(g_reaped_mutex);
  g_reaped[pid] = status;
}

// The C form of an argument or environment list, for exec.
std::vector<char*> c_strings(const std::vector<std::string>& items) {
  // The pointers lead into the strings of items, so items must outlive the result and stay
  // unchanged. The closing null is what execve takes as the end of the list.
  std::vector<char*> out;
  for (const std::string& i : items) out.push_back(const_cast<char*>(i.c_str()));
  out.push_back(nullptr);
  return out;
}

// Appends what is readable on fd; false at its end.
bool drain(int fd, std::string* into) {
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) into->append(buf, static_cast<size_t>(n));
  // End of stream and real errors give false; an interrupted read counts as still open, so the
  // caller polls again.
  return n > 0 || (n < 0 && errno == EINTR);
}

// Reads both pipes together until they close, then waits for the program, with one time limit over
// both phases. Reading them one after the other could block the program on a full pipe nobody
// empties.
Captured run_in(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& dir,
                double timeout) {
  Captured result;
  int out[2], err[2];
  // The pipe ends close at exec, while the copies that dup2 makes at 1 and 2 stay open. Otherwise
  // programs started by other threads could hold a write end and delay the end of the stream.
  if (argv.empty() || pipe2(out, O_CLOEXEC) != 0) return result;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return result;
  }
  // Built before the fork: in a child of a multithreaded process, allocating memory could wait
  // forever on a lock another thread held.
  std::vector<char*> av = c_strings(argv), ev = c_strings(env);
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // Uses _exit so that the child neither flushes the test's buffered output again nor runs its
    // exit handlers. 126 means the directory could not be entered, 127 that exec failed.
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    execve(argv[0].c_str(), av.data(), ev.data());
    dprintf(2, "harness: exec %s failed: %s\n", argv[0].c_str(), std::strerror(errno));
    _exit(127);
  }
  // The parent's write ends have to go, or the reads below would never see the end of the output.
  close(out[1]);
  close(err[1]);
  auto t0 = std::chrono::steady_clock::now();
  // After a failed fork both are false, the loop is skipped and the status stays -1.
  bool out_open = pid > 0, err_open = pid > 0;
  while (out_open || err_open) {
    // poll ignores a negative descriptor, so a stream that has ended drops out while the other is
    // still read.
    pollfd p[2] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}};
    double left = timeout - seconds_since(t0);
    if (left <= 0) break;
    // The added millisecond rounds up: with 0.0004 s left the cast gives 0, and the loop would
    // spin instead of waiting.
    if (poll(p, 2, static_cast<int>(left * 1000) + 1) < 0 && errno != EINTR) break;
    if (out_open && p[0].revents) out_open = drain(out[0], &result.out);
    if (err_open && p[1].revents) err_open = drain(err[0], &result.err);
  }
  close(out[0]);
  close(err[0]);
  if (pid <= 0) return result;
  int status = 0;
  // Reached when both streams closed, which a program can do before it ends, or when time ran out.
  // On a kill the status stays -1, but the output gathered so far is returned.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (seconds_since(t0) >= timeout) {
      kill(pid, SIGKILL);  // only the process started here
      waitpid(pid, &status, 0);
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.status = decode_status(status);
  return result;
}

}  // namespace

std::vector<pid_t> processes_of_root(const std::string& root) {
  std::vector<pid_t> pids;
  // Entries in /proc/<pid>/environ end with a null byte; including it in the search keeps root
  // "/tmp/x" from matching "/tmp/xy".
  const std::string mine = "SMSGW_ROOT=" + root + '\0';
  DIR* d = opendir("/proc");
  while (dirent* e = d != nullptr ? readdir(d) : nullptr) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    // An environment this user may not read comes back as "" and does not match.
    if (slurp(std::string("/proc/") + e->d_name + "/environ").find(mine) != std::string::npos)
      pids.push_back(static_cast<pid_t>(std::atoi(e->d_name)));
  }
  if (d != nullptr) closedir(d);
  return pids;
}

Captured run_captured(const std::vector<std::string>& argv, const std::vector<std::string>& env, double timeout) {
  // The empty directory leaves the program in the caller's working directory, unlike
  // Sandbox::run(), which uses the root.
  return run_in(argv, env, "", timeout);
}

std::string build_dir() { return SMSGW_BUILD_DIR; }
std::string source_dir() { return SMSGW_SOURCE_DIR; }

// ---- Sandbox -----------------------------------------------------------

Sandbox::Sandbox(double time_scale) : port_offset_(0), key_offset_(0), time_scale_(time_scale) {
  char tmpl[] = "/tmp/smsgw-XXXXXX";
  if (!mkdtemp(tmpl)) {
    ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
    root_ = "/tmp/smsgw-failed";
  } else {
    root_ = tmpl;
  }
  int k = take_slot();
  if (k < 0) {
    ADD_FAILURE() << "no free port and key offset";
    k = 1;
  }
  // In slot 3 the offsets are 300 and 503000: logical port 20205 becomes 20505, and key 99 becomes
  // 503099.
  port_offset_ = 100 * k;
  key_offset_ = kKeyBase + 1000 * k;
  // /logs must exist before the first start(), whose child opens its log file without creating
  // directories.
  for (const char* d : {"/var/config", "/var/run", "/var/log/standins", "/var/tmp", "/tmp", "/dev", "/bin",
                        "/sbin", "/logs"})
    make_dirs(root_ + d);
  std::string b = build_dir();
  auto link = [&](const std::string& target, const std::string& logical) {
    symlink(target.c_str(), (root_ + logical).c_str());
  };
  link(b + "/mdmlink/mdmlink", "/bin/mdmlink");
  link(b + "/msgcore/msgcore", "/bin/msgcore");
  link(b + "/tools/gsmsim/gsmsim", "/bin/gsmsim");
  link(b + "/tools/smsctl/smsctl", "/bin/smsctl");
  // One program serves all these names; start() passes argv[0] on as given, so the program can see
  // which name it was called by.
  std::string standin = b + "/tools/standins/standin";
  for (const char* n : {"/bin/http-client", "/bin/msntp", "/bin/date", "/bin/api_stats_cleanup",
                        "/sbin/create_address_book_tar", "/bin/inbox-writer", "/bin/outbox-writer",
                        "/bin/udp32000-listener"})
    link(standin, n);
}

// The order counts: processes end before their segments are removed, and the slot is released only
// after both, so the next holder does not meet leftovers of this one. The files go last.
Sandbox::~Sandbox() {
  // Every process started here together with its process group (programs it
  // started in turn), while the group leader still holds the group id.
  for (pid_t p : started_) {
    if (reaped_status(p, nullptr)) {
      kill(-p, SIGKILL);  // leftovers of a group whose leader a test already stopped
      continue;
    }
    // The second signal reaches the process itself even if no group of that id exists.
    kill(-p, SIGTERM);
    kill(p, SIGTERM);
    // running() leaves an ended leader uncollected, so its pid still names the group when SIGKILL
    // follows. Calling wait_exit() here instead would free the id too early.
    wait_for([&] { return !running(p); }, 3);
    kill(-p, SIGKILL);
    kill(p, SIGKILL);
    wait_exit(p, 5);
  }
  started_.clear();
  for (int id : segments_) shmctl(id, IPC_RMID, nullptr);
  // Removes segments that the started programs created themselves under the sandbox's keys, which
  // segments_ does not list.
  for (key_t k : kKeys) {
    int id = shmget(key(k), 0, 0);
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
  }
  release_slot(port_offset_ / 100);
  const char* keep = std::getenv("SMSGW_KEEP");
  if (keep && std::string(keep) == "1") {
    std::fprintf(stderr, "harness: sandbox kept at %s\n", root_.c_str());
  } else if (root_.compare(0, 11, "/tmp/smsgw-") == 0) {
    remove_tree(root_);
  }
}

// The root is put in front without a check, so a path that is already real would get it twice;
// pass logical paths only.
std::string Sandbox::path(const std::string& logical) const {
  if (logical.empty() || logical[0] != '/') return root_ + "/" + logical;
  return root_ + logical;
}

std::vector<std::string> Sandbox::env() const {
  char scale[32];
  std::snprintf(scale, sizeof scale, "%g", time_scale_);
  return {"SMSGW_ROOT=" + root_, "SMSGW_PORT_OFFSET=" + std::to_string(port_offset_),
          "SMSGW_IPC_KEY_OFFSET=" + std::to_string(key_offset_), std::string("SMSGW_TIME_SCALE=") + scale};
}

// Changes the environment of the whole test process, and the values stay after the sandbox is
// gone. Call it before other threads read the environment.
void Sandbox::apply_to_this_process() const {
  for (const std::string& e : env()) {
    size_t eq = e.find('=');
    setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
  std::string error;
  if (!platform::init_from_env(&error)) ADD_FAILURE() << "platform setup: " << error;
}

void Sandbox::write_file(const std::string& logical, const std::string& content) const {
  std::string real = path(logical);
  make_dirs(real.substr(0, real.rfind('/')));
  std::ofstream out(real, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) ADD_FAILURE() << "cannot write " << real;
}

std::string Sandbox::read_file(const std::string& logical) const { return slurp(path(logical)); }

bool Sandbox::exists(const std::string& logical) const {
  struct stat st;
  return stat(path(logical).c_str(), &st) == 0;
}

Captured Sandbox::run(const std::vector<std::string>& argv, double timeout) {
  std::vector<std::string> args = argv;
  if (!args.empty() && !args[0].empty() && args[0][0] == '/' && args[0].compare(0, root_.size(), root_) != 0 &&
      access(path(args[0]).c_str(), X_OK) == 0)
    args[0] = path(args[0]);
  // The program sees just PATH and the sandbox variables; start() in contrast passes on the test's
  // own environment.
  std::vector<std::string> envs = {"PATH=/usr/bin:/bin"};
  for (const std::string& e : env()) envs.push_back(e);
  return run_in(args, envs, root_, timeout);
}

// Returns as soon as the fork succeeds. A failed exec shows later, as exit status 127 and a
// message in the program's log.
pid_t Sandbox::start(const std::vector<std::string>& argv, const std::string& log_name) {
  if (argv.empty()) {
    ADD_FAILURE() << "start: empty argv";
    return -1;
  }
  std::string exe = argv[0];
  if (!exe.empty() && exe[0] == '/' && exe.compare(0, root_.size(), root_) != 0 && access(path(exe).c_str(), X_OK) == 0)
    exe = path(exe);
  std::string log = root_ + "/logs/" + log_name + ".log";
  std::vector<std::string> envs;
  // Inherited SMSGW_ settings are dropped, since with two entries of one name a program could pick
  // up the wrong sandbox.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "SMSGW_", 6) != 0) envs.push_back(*e);
  for (const std::string& e : env()) envs.push_back(e);
  std::vector<char*> av = c_strings(argv), ev = c_strings(envs);

  pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return -1;
  }
  if (pid == 0) {
    setpgid(0, 0);
    // Appending keeps the output of an earlier run when a test restarts a program under the same
    // log name.
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    if (chdir(root_.c_str()) != 0) _exit(126);
    // A blocked-signal mask survives exec; without this reset a test that blocks SIGTERM would
    // start programs that stop() cannot end in the normal way.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(exe.c_str(), av.data(), ev.data());
    dprintf(2, "harness: exec %s failed: %s\n", exe.c_str(), std::strerror(errno));
    _exit(127);
  }
  // Parent and child both set the group, so it exists whichever runs first; the destructor's
  // kill(-p) relies on it.
  setpgid(pid, pid);
  started_.push_back(pid);
  return pid;
}

int Sandbox::wait_exit(pid_t pid, double timeout) {
  int known = 0;
  if (reaped_status(pid, &known)) return known;
  auto t0 = std::chrono::steady_clock::now();
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      int s = decode_status(st);
      remember_reaped(pid, s);
      return s;
    }
    // The pid is not a child of this process or was collected elsewhere, so waiting longer would
    // bring nothing.
    if (r < 0) return -1;
    if (seconds_since(t0) >= timeout) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int Sandbox::stop(pid_t pid, int sig, double timeout) {
  int known = 0;
  // No signal goes to a process already waited for, because the system may have given its pid to
  // another one.
  if (reaped_status(pid, &known)) return known;
  // kill with 0 or -1 would signal the test's own group or every process it may reach.
  if (pid <= 0) return -1;
  kill(pid, sig);
  int s = wait_exit(pid, timeout);
  if (s >= 0) return s;
  kill(pid, SIGKILL);
  wait_exit(pid, 5);
  // Returns -1 and not 137, so the caller can tell that the process ignored sig. The table does
  // keep 137, which a later stop() returns.
  return -1;
}

bool Sandbox::running(pid_t pid) const {
  if (pid <= 0 || reaped_status(pid, nullptr)) return false;
  siginfo_t info;
  // With WNOHANG and nothing to report, si_pid stays 0, which the last line reads as still
  // running.
  std::memset(&info, 0, sizeof info);
  // WNOWAIT leaves the exit status to be collected by wait_exit(). For a process that is not a
  // child waitid fails, and signal 0 only tests whether it exists.
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return kill(pid, 0) == 0;
  return info.si_pid != pid;  // an ended child not yet waited for is not running
}

std::string Sandbox::log_of(const std::string& log_name) const {
  return slurp(root_ + "/logs/" + log_name + ".log");
}

bool Sandbox::wait_for(const std::function<bool()>& cond, double timeout) {
  auto t0 = std::chrono::steady_clock::now();
  for (;;) {
    // Checked before the clock, so cond runs at least once even with a timeout of 0. A slow cond
    // is not interrupted and can overrun the limit.
    if (cond()) return true;
    if (seconds_since(t0) >= timeout) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string Sandbox::syslog() const { return read_file("/var/log/messages"); }

bool Sandbox::wait_syslog(const std::string& needle, double timeout) const {
  // Searches the whole log each time, so a line written before the call counts as well.
  return wait_for([&] { return syslog().find(needle) != std::string::npos; }, timeout);
}

size_t Sandbox::syslog_count(const std::string& needle) const {
  // An empty needle would be found at the same place forever.
  if (needle.empty()) return 0;
  std::string s = syslog();
  size_t n = 0;
  // Matches do not overlap: "aa" occurs twice in "aaaa".
  for (size_t p = s.find(needle); p != std::string::npos; p = s.find(needle, p + needle.size())) ++n;
  return n;
}

void Sandbox::create_segments() {
  struct Seg {
    key_t k;
    size_t size;
    char fill;
  };
  // The first segment holds the character '0', the second bytes of value 0. A segment that already
  // exists under the key is reused and overwritten.
  for (Seg s : {Seg{99, 1, '0'}, Seg{12, 18, 0}}) {
    int id = shmget(key(s.k), s.size, IPC_CREAT | 0666);
    if (id < 0) {
      ADD_FAILURE() << "shmget " << key(s.k) << ": " << std::strerror(errno);
      continue;
    }
    // Noted before attaching, so the destructor removes it even if the attach fails.
    segments_.push_back(id);
    void* p = shmat(id, nullptr, 0);
    if (p == reinterpret_cast<void*>(-1)) continue;
    std::memset(p, s.fill, s.size);
    shmdt(p);
  }
}

char Sandbox::status_byte(int index) const {
  int id = shmget(key(99), 0, 0);
  if (id < 0 || index < 0) return 0;
  shmid_ds ds;
  // The index is checked against the segment's real size. A result of 0 means no such byte could
  // be read, or that it is zero; the initial status is the character '0'.
  if (shmctl(id, IPC_STAT, &ds) != 0 || static_cast<size_t>(index) >= ds.shm_segsz) return 0;
  void* p = shmat(id, nullptr, SHM_RDONLY);
  if (p == reinterpret_cast<void*>(-1)) return 0;
  char c = static_cast<const char*>(p)[index];
  shmdt(p);
  return c;
}

void Sandbox::create_pid_table() const { write_file("/var/run/mdmlink_pid_file", std::string(152, '\0')); }

// ---- DatagramSink ------------------------------------------------------

DatagramSink::DatagramSink(const Sandbox& box, const std::string& logical_path) {
  std::string real = box.path(logical_path);
  make_dirs(real.substr(0, real.rfind('/')));
  // bind fails on a path that exists, so a socket file left by an earlier owner has to go first.
  unlink(real.c_str());
  fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // sun_path is a short fixed array that must also hold the closing null.
  if (real.size() >= sizeof a.sun_path) {
    ADD_FAILURE() << "socket path too long: " << real;
    return;
  }
  std::strcpy(a.sun_path, real.c_str());
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    ADD_FAILURE() << "bind " << real << ": " << std::strerror(errno);
}

DatagramSink::~DatagramSink() {
  if (fd_ >= 0) close(fd_);
}

bool DatagramSink::receive(std::string* datagram, double timeout) {
  if (fd_ < 0 || !wait_readable(fd_, timeout)) return false;
  // recv cuts a longer datagram to this size and drops the rest.
  std::string buf(65536, '\0');
  ssize_t n = recv(fd_, &buf[0], buf.size(), 0);
  // An empty datagram has length 0 and is a valid result, delivered as "".
  if (n < 0) return false;
  buf.resize(static_cast<size_t>(n));
  received_.push_back(buf);
  *datagram = buf;
  return true;
}

// Looks only at datagrams that arrive from now on; those read earlier are in received(). With a
// timeout of 0 it returns false without reading.
bool DatagramSink::wait_for(const std::string& needle, double timeout) {
  auto t0 = std::chrono::steady_clock::now();
  for (;;) {
    double left = timeout - seconds_since(t0);
    if (left <= 0) return false;
    std::string d;
    if (receive(&d, left) && d.find(needle) != std::string::npos) return true;
  }
}

// ---- UdpPeer -----------------------------------------------------------

UdpPeer::UdpPeer(const Sandbox& box, int bind_logical_port) : box_(box) {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Logical port 0 is passed on without the offset, which lets the kernel choose a free port.
  a.sin_port = htons(static_cast<uint16_t>(bind_logical_port ? box.port(bind_logical_port) : 0));
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    ADD_FAILURE() << "UDP bind " << bind_logical_port << ": " << std::strerror(errno);
}

UdpPeer::~UdpPeer() {
  if (fd_ >= 0) close(fd_);
}

bool UdpPeer::send_to(int logical_port, const std::string& data) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(box_.port(logical_port)));
  // Success means the kernel took the whole datagram, not that anyone received it.
  return sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
         static_cast<ssize_t>(data.size());
}

bool UdpPeer::receive(std::string* data, double timeout) {
  if (fd_ < 0 || !wait_readable(fd_, timeout)) return false;
  std::string buf(65536, '\0');
  ssize_t n = recv(fd_, &buf[0], buf.size(), 0);
  if (n < 0) return false;
  buf.resize(static_cast<size_t>(n));
  *data = buf;
  return true;
}

// ---- Simulator ---------------------------------------------------------

Simulator::Simulator(Sandbox& box, SimulatorOptions options) : box_(box), control_path_("/var/run/gsmsim.ctl") {
  std::vector<std::string> argv = {build_dir() + "/tools/gsmsim/gsmsim", "--device", options.device,
                                   "--control", control_path_, "--own-number", options.own_number};
  argv.insert(argv.end(), options.extra_args.begin(), options.extra_args.end());
  pid_ = box_.start(argv, "gsmsim");
  // Waits for both the device link and an answer to "ping", so commands and programs using the
  // device can follow at once.
  bool up = Sandbox::wait_for(
      [&] { return box_.exists(options.device) && command("ping") == "OK"; }, 10);
  if (!up) ADD_FAILURE() << "gsmsim did not come up; its output:\n" << box_.log_of("gsmsim");
}

Simulator::~Simulator() {
  if (pid_ <= 0) return;
  // A simulator that did not end cleanly (a crash, a sanitizer report) fails the test.
  int status = box_.stop(pid_);
  // stop() sends SIGTERM, and the simulator is expected to handle it and exit with 0; being ended
  // by the signal itself would give 128 + 15 = 143 and fail the test.
  if (status != 0) ADD_FAILURE() << "gsmsim ended with status " << status << "; its output:\n" << box_.log_of("gsmsim");
}

// Each request opens its own connection. Failures to reach the simulator come back as text
// starting with "ERR", so callers compare the reply.
std::string Simulator::command(const std::string& line) {
  std::string real = box_.path(control_path_);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (fd < 0 || real.size() >= sizeof a.sun_path) {
    if (fd >= 0) close(fd);
    return "ERR no control socket";
  }
  std::strcpy(a.sun_path, real.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return "ERR cannot connect";
  }
  std::string req = line + "\n";
  if (write(fd, req.data(), req.size()) != static_cast<ssize_t>(req.size())) {
    close(fd);
    return "ERR write";
  }
  std::string reply;
  auto t0 = std::chrono::steady_clock::now();
  char buf[8192];
  // A line holding only "." ends the reply, as do a closed connection and the 10-second limit;
  // what has arrived by then is returned.
  while (!(reply == ".\n" || (reply.size() >= 3 && reply.compare(reply.size() - 3, 3, "\n.\n") == 0))) {
    double left = 10 - seconds_since(t0);
    if (left <= 0 || !wait_readable(fd, left)) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  // "a\nb\n.\n" becomes "a\nb": first the end marker goes, then the last newline.
  if (reply.size() >= 2 && reply.compare(reply.size() - 2, 2, ".\n") == 0) reply.resize(reply.size() - 2);
  if (!reply.empty() && reply.back() == '\n') reply.pop_back();
  return reply;
}

std::vector<std::string> Simulator::commands() {
  std::vector<std::string> out;
  // If the simulator cannot be reached, the error text appears as the single entry.
  std::istringstream in(command("commands"));
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

bool Simulator::wait_for_command(const std::string& needle, double timeout) {
  // Fetches the full list at each poll, so commands received before the call count too.
  return Sandbox::wait_for(
      [&] {
        for (const std::string& c : commands())
          if (c.find(needle) != std::string::npos) return true;
        return false;
      },
      timeout);
}

// ---- stand-ins -----------------------------------------------------------

std::vector<std::string> standin_events(const Sandbox& box, const std::string& name) {
  std::vector<std::string> out;
  std::istringstream in(box.read_file("/var/log/standins/" + name + ".log"));
  for (std::string l; std::getline(in, l);) {
    // Cuts after the second space: "12.5 301 message a b" gives "message a b". A line with fewer
    // than two spaces is kept whole.
    size_t a = l.find(' ');
    size_t b = a == std::string::npos ? a : l.find(' ', a + 1);
    out.push_back(b == std::string::npos ? l : l.substr(b + 1));
  }
  return out;
}

bool wait_standin(const Sandbox& box, const std::string& name, const std::string& needle, double timeout) {
  // Events recorded before the call also satisfy the wait.
  return Sandbox::wait_for(
      [&] {
        for (const std::string& e : standin_events(box, name))
          if (e.find(needle) != std::string::npos) return true;
        return false;
      },
      timeout);
}

std::vector<pid_t> start_standins(Sandbox& box) {
  std::vector<pid_t> pids;
  for (const char* n : {"inbox-writer", "outbox-writer", "udp32000-listener"}) {
    pids.push_back(box.start({std::string("/bin/") + n}, n));
    // Each one must report "listening" before the next starts, so a test can send to all of them
    // on return.
    if (!wait_standin(box, n, "listening", 10))
      ADD_FAILURE() << n << " did not come up: " << box.log_of(n) << box.read_file(std::string("/var/log/standins/") + n + ".log");
  }
  return pids;
}

}  // namespace harness
