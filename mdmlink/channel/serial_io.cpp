// Whole writes, readiness waits and the two reads of the AT channel.
#include "mdmlink/channel/serial_io.h"

#include <errno.h>
#include <poll.h>
#include <sys/select.h>
#include <unistd.h>

#include <cstring>

#include "common/platform.h"
#include "mdmlink/channel/mdmlog.h"

// Moves bytes over a descriptor that the caller opened and keeps. read_from_modem waits with
// wait_fd_readable, pauses, then takes one chunk through read_modem_buffer, which blanks control
// bytes so that the result can be searched as a string. No state is kept between calls.
static constexpr const char* kSource = "utilities";

namespace {

constexpr int kInterruptLimit = 4;         // the 4th interrupted wait gives up
constexpr double kInterruptPause = 3;

long seconds_since(time_t start) { return static_cast<long>(platform::now_s() - start); }

}  // namespace

int write_all(int fd, const char* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::write(fd, data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that accepts nothing is a failure, not a reason to loop on; earlier parts may
    // already be out.
    if (n <= 0) return -1;
    done += static_cast<size_t>(n);
  }
  return 0;
}

void blank_control_bytes(char* buf, int n) {
  for (int i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(buf[i]);
    // A zero byte becomes a blank too, so it cannot cut the text short.
    if (c < 0x20 && c != '\n' && c != '\r') buf[i] = ' ';
  }
}

int wait_fd_readable(int fd, double timeout_seconds) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  return platform::clock().select_read(fd + 1, &set, timeout_seconds);
}

int read_modem_buffer(int fd, char* buffer, int size) {
  if (size < 2) {
    MLOG_P(4, "bufsize too small. bufsize: %d", size);
    return -1;
  }
  std::memset(buffer, 0, static_cast<size_t>(size));
  ssize_t n;
  do {
    // Leaves the last byte of the cleared buffer untouched as the terminator.
    n = ::read(fd, buffer, static_cast<size_t>(size - 1));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    MLOG_P(5, "Error reading modem buffer. bufsize: %d", size);
    return -1;
  }
  if (n == 0) {
    MLOG_P(5, "No bytes read from modem buffer. bufsize: %d", size);
    return 0;
  }
  blank_control_bytes(buffer, static_cast<int>(n));
  return static_cast<int>(n);
}

int read_from_modem(int fd, char* buffer, int size, int timeout_seconds) {
  if (size < 2) return -1;
  std::memset(buffer, 0, static_cast<size_t>(size));
  const time_t start = platform::now_s();
  int interruptions = 0;
  long remaining = timeout_seconds;
  for (;;) {
    int ready = wait_fd_readable(fd, static_cast<double>(remaining));
    if (ready < 0) {
      int err = errno;
      MLOG_P(4, "select() errno: %d\n", err);
      if (err != EINTR) return -4;
      // Interruptions 1 to 3 pause and wait again; the 4th returns without a pause.
      if (++interruptions == kInterruptLimit) return -3;
      platform::sleep_for(kInterruptPause);
      // Waiting and pauses share one limit: 30 seconds with an interruption after 5 leave 22 after
      // the 3 second pause.
      remaining = timeout_seconds - seconds_since(start);
      if (remaining < 0) remaining = 0;
      continue;
    }
    if (ready == 0) {
      MLOG_P(4, "select() timed out\n");
      return -2;
    }
    break;
  }
  platform::sleep_for(1);  // lets the rest of the answer arrive
  int n = read_modem_buffer(fd, buffer, size);
  MLOG_P(5, "Read modem buffer: [%s], bytes read: %d, bufsize: %d", buffer, n, size);
  if (n < 0) return -1;
  if (n == 0) MLOG_P(4, "Error! No bytes read. c: %d, errno: %d", n, errno);
  return n;
}

bool line_gone(int fd, int err) {
  // These errors settle the matter without asking the descriptor; any other value, 0 included,
  // goes on to poll().
  if (err == EIO || err == ENXIO || err == EBADF || err == ENODEV) return true;
  // poll() skips negative descriptors and reports no events for them, so they need their own test.
  if (fd < 0) return true;
  struct pollfd p = {fd, POLLIN | POLLOUT, 0};
  // The timeout of 0 makes this a check without waiting. If poll() itself fails, nothing is known
  // and the line counts as present.
  if (::poll(&p, 1, 0) < 0) return false;
  return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}
