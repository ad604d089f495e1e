// The delayed start of the time client: a one-shot timer whose SIGALRM asks the
// loop to start /bin/msntp.
#include <signal.h>
#include <sys/time.h>

#include <cstring>

#include "common/platform.h"
#include "common/signal_install.h"
#include "msgcore/core/signals.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/jobs/utilities.h"

static constexpr const char* kSource = "utilities";

namespace {

// Only raises a flag, as starting a program is not allowed work for a signal handler;
// run_time_sync_if_due does that later.
void time_client_handler(int) { time_sync_due = 1; }

void arm(double seconds) {
  struct itimerval timer;
  std::memset(&timer, 0, sizeof timer);
  timer.it_value.tv_sec = static_cast<time_t>(seconds);
  // The fraction becomes microseconds: 2.5 gives 2 seconds and 500000.
  timer.it_value.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(timer.it_value.tv_sec)) * 1e6);
  // An all-zero value would disarm the timer, so a tiny positive delay becomes one microsecond.
  if (seconds > 0 && timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0) timer.it_value.tv_usec = 1;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

}  // namespace

void schedule_time_sync() {
  // The handler must be in place before the timer runs, as an unhandled SIGALRM ends the process.
  install_signal_handler(SIGALRM, time_client_handler, SA_RESTART);
  arm(1.0 / platform::time_scale());  // one logical second
}

void cancel_time_sync() { arm(0); }

void run_time_sync_if_due() {
  if (!time_sync_due) return;
  // Cleared before the start, so an alarm arriving meanwhile is kept for the next call.
  time_sync_due = 0;
  SLOG_D(5, "Starting the time client");
  platform::run_program({"/bin/msntp"}, true);
}
