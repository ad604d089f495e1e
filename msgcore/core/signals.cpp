#include "msgcore/core/signals.h"

#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "common/platform.h"
#include "common/signal_install.h"

static constexpr const char* kSource = "msgcore";

volatile sig_atomic_t save_flag = 0;
volatile sig_atomic_t check_child_flag = 0;
volatile sig_atomic_t sigchld_signum = 0;
volatile sig_atomic_t shutdown_requested = 0;
volatile sig_atomic_t time_sync_due = 0;

namespace {

void save_request_handler(int) { save_flag = 1; }

// Appends the decimal form of v to buf at *n (async-signal-safe).
void append_number(char* buf, size_t size, size_t* n, int v) {
  char digits[12];
  int k = 0;
  unsigned u = v < 0 ? static_cast<unsigned>(-v) : static_cast<unsigned>(v);
  do {
    digits[k++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0 && k < 11);
  if (v < 0 && *n < size - 1) buf[(*n)++] = '-';
  while (k > 0 && *n < size - 1) buf[(*n)++] = digits[--k];
}

void append_text(char* buf, size_t size, size_t* n, const char* text) {
  for (; *text != '\0' && *n < size - 1; ++text) buf[(*n)++] = *text;
}

// SIGUSR2: "%s: %s:(unused:%d)\n" on standard error, nothing else.
void set_job_fn(int signum) {
  char line[80];
  size_t n = 0;
  append_text(line, sizeof line, &n, kSource);
  append_text(line, sizeof line, &n, ": set_job_fn:(unused:");
  append_number(line, sizeof line, &n, signum);
  append_text(line, sizeof line, &n, ")\n");
  int saved = errno;
  ssize_t ignored = ::write(STDERR_FILENO, line, n);
  (void)ignored;
  errno = saved;
}

void terminate_handler(int) {
  shutdown_requested = 1;
  platform::request_stop();
}

// Nothing can be trusted after a segment violation: end at once with the
// shutdown status. The database recovers from its journal at the next start.
void segv_handler(int) { _exit(1); }

void sigchld_handler(int signum) {
  int saved = errno;
  sigchld_signum = signum;
  check_child_flag = 1;
  int status = 0;
  waitpid(-1, &status, WNOHANG);
  errno = saved;
}

}  // namespace

void install_server_signal_handlers() {
  install_signal_handler(SIGUSR1, save_request_handler, SA_RESTART);
  install_signal_handler(SIGUSR2, set_job_fn, SA_RESTART);
  // No SA_RESTART: a blocking call returns so that the loop sees the request.
  install_signal_handler(SIGTERM, terminate_handler, 0);
  install_signal_handler(SIGSEGV, segv_handler, SA_RESETHAND);
}

void install_sigchld_handler() { install_signal_handler(SIGCHLD, sigchld_handler, SA_RESTART); }
