// Pauses between send attempts during which the modem line is still served:
// what arrives is taken in as it comes.
#include <errno.h>

#include "common/platform.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/channel/serial_io.h"
#include "mdmlink/receive/reception.h"
#include "mdmlink/send/send_queue.h"

static constexpr const char* kSource = "utilities";

namespace {
long seconds_since(time_t start) { return static_cast<long>(platform::now_s() - start); }
}  // namespace

// One wait for the modem line that repeats after interruptions with what is
// left of the limit; the select() result (other failures end the wait as -1).
int SendQueue::wait_line(double limit_seconds) {
  const double deadline = platform::now() + limit_seconds;
  for (;;) {
    const double left = deadline - platform::now();
    const int ready = wait_fd_readable(channel_.fd(), left > 0 ? left : 0);
    if (ready < 0 && errno == EINTR) continue;
    return ready;
  }
}

void SendQueue::wait_before_retry(int maxtime, int mintime) {
  const time_t start = platform::now_s();
  MLOG_P(4, "Wait before retry. maxtime: %d, mintime: %d\n", maxtime, mintime);
  double limit = maxtime;
  for (;;) {
    if (wait_line(limit) <= 0) break;
    MLOG_P(4, "FD_ISSET(ttyfd:%d)\n", channel_.fd());
    reception_.receive_new_sms();
    const long elapsed = seconds_since(start);
    if (elapsed > mintime) break;
    limit = static_cast<double>(mintime - elapsed);
  }
  MLOG_P(5, "Actual Time Waited: %d)\n", static_cast<int>(seconds_since(start)));
}

void SendQueue::wait_for_any_CMT(int seconds) {
  if (wait_line(seconds) <= 0) return;
  MLOG_P(5, "FD_ISSET(ttyfd:%d)\n", channel_.fd());
  reception_.receive_new_sms();
}
