/*
 * Stands between the programs and the operating system, so that a whole installation can run below
 * another root directory with shifted ports and keys and faster time. init_from_env checks the
 * environment and fills one process-wide Settings; path, port, key and clock calls consult it each
 * time, and until it has run they use defaults that change nothing. Log lines go to the system
 * logger and, below a root, also to a mirror file that follows the current root. The stop flag
 * cuts real sleeps short, and programs are started only after their name has been resolved against
 * the root.
 */
#include "common/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <paths.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/logging.h"

namespace platform {
namespace {

constexpr const char* kSource = "common/platform";
constexpr long long kMaxPort = 65535;
constexpr long long kMaxKey = 2147483647;

// The defaults are the identity mapping: an empty root means no sandbox, and zero offsets and
// scale 1 leave ports, keys and time as they are.
struct Settings {
  std::string root;
  int port_offset = 0;
  int ipc_key_offset = 0;
  double time_scale = 1.0;
};

Settings& settings() {
  static Settings s;
  return s;
}

// volatile sig_atomic_t is the type a signal handler may write while the main code reads it.
volatile sig_atomic_t g_stop = 0;

// An offset for a set of logical values (ports, keys) that must stay within
// [1, max] once it is added. Empty *error when the text is such an offset.
int parse_offset(const char* variable, const char* text, const char* what, const std::vector<long long>& values,
                 long long max, std::string* error) {
  char* end = nullptr;
  errno = 0;
  long long v = text[0] == '\0' ? 0 : std::strtoll(text, &end, 10);
  // The empty text is tested first because end is still null then. strtoll would skip leading
  // blanks, so they are refused separately; text without digits leaves end at its start and fails
  // the *end test.
  if (text[0] == '\0' || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0]))) {
    *error = std::string(variable) + " is not a number: \"" + text + "\"";
    return 0;
  }
  // For the ports, 20205 to 40411, this gives 1 - 20205 = -20204 up to 65535 - 40411 = 25124.
  long long lowest = 1 - *std::min_element(values.begin(), values.end());
  long long highest = max - *std::max_element(values.begin(), values.end());
  const std::string range = " (offsets from " + std::to_string(lowest) + " to " + std::to_string(highest) +
                            " keep every " + what + " in 1-" + std::to_string(max) + ")";
  // On overflow strtoll returns a clamped value, so the sign in the text, not v, decides which
  // limit was passed.
  const bool overflow = errno == ERANGE;
  const bool negative = text[0] == '-';
  for (long long logical : values) {
    const std::string base = std::string(variable) + " is out of range: " + what + " " + std::to_string(logical);
    // Comparing with max - logical avoids a sum that could itself overflow. An offset of 30000
    // passes for port 20205 (50205) but stops at 40403, since 70403 is above 65535.
    if (overflow ? !negative : v > max - logical) {
      *error = base + " + " + (text[0] == '+' ? text + 1 : text) + " > " + std::to_string(max) + range;
      return 0;
    }
    if (overflow ? negative : v < 1 - logical) {
      *error = base + " - " + (text + 1) + " < 1" + range;
      return 0;
    }
  }
  // The loop has bounded v by the limits of each logical value, so it fits an int.
  return static_cast<int>(v);
}

// *out is written only on success. Infinity, NaN, trailing characters and values below 1 are
// refused, so the divisions by the scale never lengthen a wait or divide by zero.
bool parse_scale(const char* text, double* out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < 1.0) return false;
  *out = v;
  return true;
}

double real_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

void sleep_real(double seconds) {
  // A stop raised just before the pause must not be lost until it ends.
  if (seconds <= 0 || g_stop) return;
  struct timespec req;
  req.tv_sec = static_cast<time_t>(seconds);
  // The fraction becomes nanoseconds: 2.25 seconds gives tv_sec 2 and tv_nsec 250000000.
  req.tv_nsec = static_cast<long>((seconds - static_cast<double>(req.tv_sec)) * 1e9);
  struct timespec rem;
  // A signal ends nanosleep early. Unless it asked for a stop, the pause goes on with the time
  // left, so unrelated signals do not shorten it.
  while (nanosleep(&req, &rem) == -1 && errno == EINTR) {
    if (g_stop) return;
    req = rem;
  }
}

// Logical time runs `scale` times faster than real time from the moment the
// clock was made; at scale 1 it is the real time, clock steps included.
class RealClock : public Clock {
 public:
  RealClock() : base_(real_seconds()) {}
  // With scale 10 and base_ 1000, a real time of 1006 reads as 1000 + 6 * 10 = 1060.
  double now() override {
    double scale = settings().time_scale;
    double real = real_seconds();
    return scale == 1.0 ? real : base_ + (real - base_) * scale;
  }
  // Not scaled: time stamps show the machine's time of day even when now() runs ahead of it.
  void wall_time(struct timeval* tv) override { gettimeofday(tv, nullptr); }
  void sleep(double seconds) override { sleep_real(seconds / settings().time_scale); }
  // A negative timeout waits without limit. Others are divided by the scale: 5 seconds at scale 2
  // become 2 s and 500000 us. Unlike sleep, an interrupted wait is not resumed; the caller gets
  // select's -1.
  int select_read(int nfds, fd_set* readfds, double timeout_seconds) override {
    if (timeout_seconds < 0) return ::select(nfds, readfds, nullptr, nullptr, nullptr);
    double real = timeout_seconds / settings().time_scale;
    struct timeval tv;
    tv.tv_sec = static_cast<time_t>(real);
    tv.tv_usec = static_cast<suseconds_t>((real - static_cast<double>(tv.tv_sec)) * 1e6);
    return ::select(nfds, readfds, nullptr, nullptr, &tv);
  }

 private:
  double base_;
};

Clock* g_clock = nullptr;

// Built on first use, which is the moment base_ is fixed and scaled time starts to run.
RealClock& real_clock() {
  static RealClock c;
  return c;
}

// System-log mirror.
std::string g_identity = "modem";
char g_ident_prefix[96] = "modem[0]";
bool g_syslog_open = false;
int g_syslog_option = 0;
int g_syslog_facility = LOG_USER;
int g_mirror_fd = -1;

const char* priority_name(int priority) {
  // The mask drops the facility bits, leaving 0 to 7; the default case is then LOG_DEBUG.
  switch (priority & LOG_PRIMASK) {
    case LOG_EMERG: return "emerg";
    case LOG_ALERT: return "alert";
    case LOG_CRIT: return "crit";
    case LOG_ERR: return "err";
    case LOG_WARNING: return "warning";
    case LOG_NOTICE: return "notice";
    case LOG_INFO: return "info";
    default: return "debug";
  }
}

std::string g_mirror_root;  // the root g_mirror_fd was opened below

// Opens the mirror below the current root; a process whose root changed
// (tests) follows it to the new root.
void open_mirror() {
  if (g_mirror_fd >= 0 && g_mirror_root == settings().root) return;
  if (g_mirror_fd >= 0) {
    ::close(g_mirror_fd);
    // Reset before the sandbox test, so that without a root the descriptor reads as closed instead
    // of naming a closed file.
    g_mirror_fd = -1;
  }
  if (!sandboxed()) return;
  g_mirror_root = settings().root;
  mkdir_p("/var/log");
  // O_APPEND puts each write at the current end even when several processes share the file, and
  // O_CLOEXEC keeps the descriptor out of programs started by run_program. A failed open leaves
  // -1, so the next line tries again.
  g_mirror_fd = ::open(real_path("/var/log/messages").c_str(),
                       O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

}  // namespace

// parse_offset checks offsets against this list only, so a port missing from it could be shifted
// out of range unnoticed.
const std::vector<int>& logical_ports() {
  static const std::vector<int> ports = {20205, 20207, 20208, 40403, 40404, 40405, 40406,
                                         40407, 40408, 40409, 40411, 32000};
  return ports;
}

const std::vector<key_t>& logical_keys() {
  static const std::vector<key_t> keys = {99, 12};
  return keys;
}

// Works on a local Settings and installs it at the very end, so a bad variable leaves the previous
// settings whole. An empty SMSGW_ROOT counts as unset, while the other three variables are errors
// when set but empty.
bool init_from_env(std::string* error) {
  error->clear();
  Settings s;
  const char* root = std::getenv("SMSGW_ROOT");
  if (root != nullptr && *root != '\0') {
    if (root[0] != '/') {
      *error = std::string("SMSGW_ROOT must be an absolute directory: ") + root;
      return false;
    }
    s.root = root;
    while (s.root.size() > 1 && s.root.back() == '/') s.root.pop_back();
    // Trailing slashes go because logical paths bring their own: "/box//" becomes "/box". A root
    // of "/" would map each path to itself, so it counts as no sandbox.
    if (s.root == "/") s.root.clear();
  }
  const char* ports = std::getenv("SMSGW_PORT_OFFSET");
  if (ports != nullptr) {
    std::vector<long long> values(logical_ports().begin(), logical_ports().end());
    s.port_offset = parse_offset("SMSGW_PORT_OFFSET", ports, "port", values, kMaxPort, error);
    // The error text is the test, because a returned 0 is also a valid offset.
    if (!error->empty()) return false;
  }
  const char* keys = std::getenv("SMSGW_IPC_KEY_OFFSET");
  if (keys != nullptr) {
    std::vector<long long> values(logical_keys().begin(), logical_keys().end());
    s.ipc_key_offset = parse_offset("SMSGW_IPC_KEY_OFFSET", keys, "key", values, kMaxKey, error);
    if (!error->empty()) return false;
  }
  const char* scale = std::getenv("SMSGW_TIME_SCALE");
  if (scale != nullptr && !parse_scale(scale, &s.time_scale)) {
    *error = std::string("SMSGW_TIME_SCALE must be a number of at least 1: ") + scale;
    return false;
  }
  settings() = s;
  return true;
}

void init_or_exit(const char* program_name) {
  std::string error;
  if (!init_from_env(&error)) {
    std::fprintf(stderr, "%s: %s\n", program_name, error.c_str());
    std::exit(2);
  }
}

bool sandboxed() { return !settings().root.empty(); }
const std::string& root() { return settings().root; }
int port_offset() { return settings().port_offset; }
int ipc_key_offset() { return settings().ipc_key_offset; }
double time_scale() { return settings().time_scale; }

// Below "/box", "/var/log" becomes "/box/var/log"; relative paths stay as they are. Map a path
// once only, since a second pass would put the root in front again.
std::string real_path(const std::string& logical) {
  if (settings().root.empty() || logical.empty() || logical[0] != '/') return logical;
  return settings().root + logical;
}

int port(int logical_port) { return logical_port + settings().port_offset; }
key_t ipc_key(key_t logical_key) { return logical_key + settings().ipc_key_offset; }

FILE* fopen(const std::string& logical, const char* mode) {
  return std::fopen(real_path(logical).c_str(), mode);
}

int open(const std::string& logical, int flags, mode_t mode) {
  return ::open(real_path(logical).c_str(), flags, mode);
}

// False for any stat failure, so a dangling link or a directory that may not be searched also
// counts as absent.
bool exists(const std::string& logical) {
  struct stat st;
  return ::stat(real_path(logical).c_str(), &st) == 0;
}

int unlink(const std::string& logical) { return ::unlink(real_path(logical).c_str()); }

int rename(const std::string& from_logical, const std::string& to_logical) {
  return ::rename(real_path(from_logical).c_str(), real_path(to_logical).c_str());
}

int mkdir_p(const std::string& logical) {
  std::string real = real_path(logical);
  // Starts at 1 to step over a leading slash: "/a/b" makes "/a", then "/a/b". Parts that exist
  // already are accepted, which also lets two processes create the same path at once.
  for (size_t i = 1; i <= real.size(); ++i) {
    if (i == real.size() || real[i] == '/') {
      std::string part = real.substr(0, i);
      if (::mkdir(part.c_str(), 0755) == -1 && errno != EEXIST) return -1;
    }
  }
  return 0;
}

// The caller owns the returned descriptor; on failure the template keeps its X's.
int mkstemp(std::string* logical_template) {
  std::string real = real_path(*logical_template);
  std::vector<char> buf(real.begin(), real.end());
  buf.push_back('\0');
  int fd = ::mkstemp(buf.data());
  if (fd < 0) return -1;
  // The chosen suffix replaces the X's of the logical template.
  size_t suffix = logical_template->size();
  size_t real_len = real.size();
  // Copied from the end backwards, because the real path only has the root added in front: the
  // logical name gets the chosen suffix but never the root.
  for (size_t i = 0; i < suffix && i < real_len; ++i) {
    (*logical_template)[suffix - 1 - i] = buf[real_len - 1 - i];
  }
  return fd;
}

Clock& clock() { return g_clock != nullptr ? *g_clock : real_clock(); }
// The clock is borrowed, so it must outlive its use; null brings the real clock back.
void set_clock(Clock* c) { g_clock = c; }

void FakeClock::wall_time(struct timeval* tv) {
  tv->tv_sec = static_cast<time_t>(now_);
  tv->tv_usec = static_cast<suseconds_t>((now_ - static_cast<double>(tv->tv_sec)) * 1e6);
}

// Returns at once and moves the time instead. slept_ counts only these pauses, while timeouts in
// select_read move now_ alone.
void FakeClock::sleep(double seconds) {
  if (seconds <= 0) return;
  now_ += seconds;
  slept_ += seconds;
}

// Watches real descriptors but waits at most real_poll_ms for them. If none is ready, a timeout of
// 30 moves now_ by 30 in one step; a negative one also returns 0, with the time unchanged.
int FakeClock::select_read(int nfds, fd_set* readfds, double timeout_seconds) {
  std::vector<struct pollfd> fds;
  for (int fd = 0; fd < nfds; ++fd) {
    if (FD_ISSET(fd, readfds)) fds.push_back({fd, POLLIN, 0});
  }
  int wait_ms = real_poll_ms;
  if (timeout_seconds == 0) wait_ms = 0;
  int n = ::poll(fds.data(), fds.size(), wait_ms);
  if (n < 0) return -1;
  // The wanted descriptors are already in fds, so the set can be cleared for the answer; on a poll
  // error it was left as given.
  FD_ZERO(readfds);
  if (n == 0) {
    if (timeout_seconds > 0) now_ += timeout_seconds;
    return 0;
  }
  int ready = 0;
  for (const auto& p : fds) {
    // A hang-up or error counts as readable, as with select, so that the caller's next read meets
    // it.
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      FD_SET(p.fd, readfds);
      ++ready;
    }
  }
  return ready;
}

void request_stop() { g_stop = 1; }
bool stop_requested() { return g_stop != 0; }
void clear_stop() { g_stop = 0; }

// In a sandbox an absolute path is looked up below the root and a bare name in its /bin, then
// /sbin. A relative name with a slash gets no candidate and is refused; *real is then unchanged.
bool resolve_program(const std::string& logical, std::string* real) {
  if (!sandboxed()) {
    *real = logical;
    return true;
  }
  std::vector<std::string> candidates;
  if (!logical.empty() && logical[0] == '/') {
    candidates.push_back(real_path(logical));
  } else if (!logical.empty() && logical.find('/') == std::string::npos) {
    candidates.push_back(real_path("/bin/" + logical));
    candidates.push_back(real_path("/sbin/" + logical));
  }
  for (const auto& c : candidates) {
    if (::access(c.c_str(), X_OK) == 0) {
      *real = c;
      return true;
    }
  }
  log_printf(3, "debug: %s: %d: %s: Outside program not in the sandbox root, skipped: [%s]",
             kSource, __LINE__, __func__, logical.c_str());
  return false;
}

// In the foreground the result is the exit code, or -1 when the program was not started or a
// signal ended it. In the background it is the child's pid, and waiting for that child is left to
// the caller.
int run_program(const std::vector<std::string>& argv, bool background) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::string path;
  if (!resolve_program(argv[0], &path)) return -1;
  log_printf(5, "debug: %s: %d: %s: Running outside program: [%s]", kSource,
             __LINE__, __func__, argv[0].c_str());
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    std::vector<char*> args;
    // execv wants a null-terminated array of pointers; the text stays in argv. The program still
    // sees its logical name as argv[0], while path holds the real file.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(path.c_str(), args.data());
    // _exit, not exit: the child must not flush the stdio buffers copied from its parent or run
    // its exit handlers. 127 reaches a waiting parent as the exit code.
    _exit(127);
  }
  if (background) return pid;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void open_syslog(const char* identity, int option, int facility) {
  g_identity = identity;  // openlog() keeps the pointer: the text must stay put
  ::openlog(g_identity.c_str(), option, facility);
  g_syslog_open = true;
  g_syslog_option = option;
  g_syslog_facility = facility;
  std::snprintf(g_ident_prefix, sizeof g_ident_prefix, "%s[%d]", g_identity.c_str(),
                static_cast<int>(getpid()));
  // Opened now because emergency_line writes to the mirror only if it is open already.
  open_mirror();
}

// The mirror stays open, so syslog_line goes on writing to it under the last prefix.
void close_syslog() {
  ::closelog();
  g_syslog_open = false;
}

// The initialisers copy the current identity before the body replaces it. Nested scopes must end
// in reverse order for each to restore the right one.
ScopedSyslogIdentity::ScopedSyslogIdentity(const char* identity, int option, int facility)
    : was_open_(g_syslog_open),
      identity_(g_identity),
      option_(g_syslog_option),
      facility_(g_syslog_facility) {
  open_syslog(identity, option, facility);
}

ScopedSyslogIdentity::~ScopedSyslogIdentity() {
  close_syslog();
  if (was_open_) {
    open_syslog(identity_.c_str(), option_, facility_);
  } else {
    // No log was open before, so only the name and prefix used for mirror lines come back, without
    // another openlog.
    g_identity = identity_;
    std::snprintf(g_ident_prefix, sizeof g_ident_prefix, "%s[%d]", g_identity.c_str(),
                  static_cast<int>(getpid()));
  }
}

// Without a system logger (a development machine) every syslog() call would
// try to connect again; its socket is looked for at most once a minute.
static bool system_logger_present() {
  static time_t checked = 0;
  static bool present = false;
  time_t now = ::time(nullptr);
  // now < checked covers a system clock set back, which would otherwise hold off the next look
  // until it caught up.
  if (checked == 0 || now - checked >= 60 || now < checked) {
    present = ::access(_PATH_LOG, W_OK) == 0;
    checked = now;
  }
  return present;
}

// log_printf ends here, so nothing on this path may call it, or the two would recurse. The "%s"
// keeps percent signs in the text from being read as a format.
void syslog_line(int priority, const char* text) {
  if (system_logger_present()) ::syslog(priority, "%s", text);
  open_mirror();
  if (!sandboxed()) return;
  if (g_mirror_fd < 0) return;
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm tm;
  localtime_r(&tv.tv_sec, &tm);
  char stamp[40];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::string line = std::string(stamp) + " " + g_ident_prefix + ": " +
                     priority_name(priority) + ": " + text;
  // One line per message: line breaks inside the text are shown as blanks.
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  line += '\n';
  // The line goes out in one write, so appended lines from other processes do not land inside it.
  // A failed write loses only the mirror copy.
  ssize_t ignored = ::write(g_mirror_fd, line.data(), line.size());
  (void)ignored;
}

// Uses only strlen, write and a stack buffer, with no heap, stdio or time conversion, so it still
// works when those cannot be relied on; "- " takes the place of the time stamp.
void emergency_line(const char* text) {
  size_t len = std::strlen(text);
  ssize_t ignored = ::write(STDERR_FILENO, text, len);
  if (len == 0 || text[len - 1] != '\n') ignored = ::write(STDERR_FILENO, "\n", 1);
  if (g_mirror_fd >= 0) {
    char line[1024];
    size_t n = 0;
    const char* parts[] = {"- ", g_ident_prefix, ": crit: ", text};
    for (const char* p : parts) {
      // Stops at 1022 characters, which cuts long text but leaves room for the line end.
      for (; *p != '\0' && n < sizeof line - 2; ++p) line[n++] = (*p == '\n' ? ' ' : *p);
    }
    line[n++] = '\n';
    ignored = ::write(g_mirror_fd, line, n);
  }
  (void)ignored;
}

}  // namespace platform
