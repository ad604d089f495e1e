// The serial port and the AT command channel. Every answer read here is offered
// to check_response_for_events, so unsolicited texts are acted on wherever
// they turn up.
#include "mdmlink/channel/serial_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

#include "common/platform.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/modem/modem_init.h"
#include "mdmlink/receive/receive_cmt_sms.h"
#include "mdmlink/receive/receive_stored_sms.h"

// Turns a tty into a raw, blocking descriptor and runs command and answer exchanges over it. The
// write routines send a command and its carriage return; read_from_modem then delivers one chunk
// per wait, and the two collecting loops append chunks until the answer is complete, fails or runs
// out of time. command_with_retries puts write retries, answer timeouts and busy pauses on top of
// that. issue_command_to_modem and the two pause routines work on g_mdm.ttyfd, while the reads and
// writes beneath them take the descriptor as an argument.
static constexpr const char* kSource = "utilities";

namespace {

constexpr int kAnswerSize = 2048;          // one answer: at most 2047 characters
constexpr int kCommandTimeout = 30;        // answer wait of a command with retries
constexpr int kCommandAttempts = 4;
constexpr int kWriteTries = 4;             // the first write and up to 3 more
constexpr double kWriteRetryPause = 5;
constexpr int kBusyLimit = 30;             // the 30th busy answer fails the command
constexpr double kBusyPause = 10;
constexpr int kInterruptLimit = 4;         // the 4th interrupted wait gives up
constexpr double kInterruptPause = 3;
constexpr int kSimpleTries = 3;

bool contains(const char* text, const char* needle) {
  return text != nullptr && std::strstr(text, needle) != nullptr;
}

// A busy answer is also an error answer, so wait_for_response stops on it at once and returns -1.
// command_with_retries then needs this test on the text to tell busy from a real failure.
bool is_busy_answer(const char* text) { return contains(text, "+CME ERROR: 515"); }

bool is_error_answer(const char* text) {
  return contains(text, "ERROR") || contains(text, "+CMS ERROR:") || contains(text, "+CME ERROR:");
}

// With a pattern: the pattern is there and "OK" follows its first occurrence.
bool answer_complete(const char* text, const char* pattern) {
  // The second search starts at the pattern, so an "OK" left from an earlier command does not
  // count: with the pattern "+CSQ:", the text "OK +CSQ: 15,99" is incomplete until another "OK"
  // follows.
  if (pattern == nullptr || *pattern == '\0') return contains(text, "OK");
  const char* at = std::strstr(text, pattern);
  return at != nullptr && std::strstr(at, "OK") != nullptr;
}

long seconds_since(time_t start) { return static_cast<long>(platform::now_s() - start); }

// Writes the command and the carriage return that ends it.
bool write_command_line(int fd, const char* data, size_t length) {
  // The carriage return goes out only after the whole command was written; a failure in either
  // write makes the caller treat the command as not sent.
  return write_all(fd, data, length) == 0 && write_all(fd, "\r", 1) == 0;
}

void syslog_debug(const std::string& text) { platform::syslog_line(LOG_DEBUG, text.c_str()); }

// Records what was read and offers it to the event handlers.
void take_in(const char* text) {
  livelog(text, "RECV");
  check_response_for_events(text);
}

}  // namespace

// ---- port -------------------------------------------------------------------

speed_t serial_speed_code(int baud) {
  switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    // A baud of 0, which getserialfd passes because it fills in only the device, ends here as
    // well.
    default: return B115200;
  }
}

// Works on a copy of base and touches no descriptor. In an all-zero record the 0 data bits select
// CS8, the 0 stop bits select one, the empty flow control is not "NONE" and so turns RTS/CTS on,
// and the empty parity leaves parity off.
struct termios serial_line_settings(const serial_settings& s, const struct termios& base) {
  struct termios t = base;
  speed_t speed = serial_speed_code(s.baud);
  tcflag_t size = CS8;
  if (s.data_bits == 5) size = CS5;
  if (s.data_bits == 6) size = CS6;
  if (s.data_bits == 7) size = CS7;
  // The old bits must go before the new ones are set: the character size is a field of several
  // bits, so CS7 ORed onto an existing CS8 would still read as CS8.
  t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS | CBAUD);
  t.c_cflag |= size | CREAD | CLOCAL;
  if (s.stop_bits == 2) t.c_cflag |= CSTOPB;
  if (std::strcmp(s.flow_control, "NONE") != 0) t.c_cflag |= CRTSCTS;
  if (std::strcmp(s.parity, "ODD") == 0) t.c_cflag |= PARENB | PARODD;
  if (std::strcmp(s.parity, "EVEN") == 0) t.c_cflag |= PARENB;
  // No input translation at all: carriage returns stay carriage returns, and XON/XOFF bytes are
  // ordinary data.
  t.c_iflag = 0;
  t.c_oflag &= ~(OPOST | ONLCR | OCRNL);
  // Without ICANON bytes are readable before a line end arrives, without ECHO the modem does not
  // get its own output sent back, and without ISIG no received byte can raise a signal.
  t.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOKE | ECHOPRT | ISIG |
                 IEXTEN);
  // With both at 0 a read on an empty line returns 0 immediately. The read routines therefore take
  // 0 as "nothing there" and leave the waiting to select().
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  // Must come after the c_cflag edits, because on Linux the speed is kept in the CBAUD bits
  // cleared above.
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  return t;
}

// Opens and configures the port named in g_mdm.global_ttySX and returns the descriptor, or -1 with
// nothing left open. The caller owns the descriptor; it is not stored in g_mdm.ttyfd here.
int getserialfd() {
  serial_settings s;
  std::memset(&s, 0, sizeof s);
  // A path longer than 51 characters is cut to fit the field, and the cut path is the one looked
  // up.
  std::snprintf(s.device, sizeof s.device, "%s", g_mdm.global_ttySX);
  if (s.device[0] == '\0') {
    MLOG_P(3, "Sig_strength: Serial device name not specified\n");
    return -1;
  }
  MLOG_P(5, "In - %s\n", s.device);
  const std::string real = platform::real_path(s.device);
  struct stat st;
  const bool found = ::stat(real.c_str(), &st) == 0;
  // Checked before the open, so that a missing path or an ordinary file is refused without being
  // opened or reconfigured.
  if (!found || !S_ISCHR(st.st_mode)) {
    if (!found) {
      MLOG_P(3, "Sig_strength: Serial device does not exists\n");
    } else {
      MLOG_P(3, "Sig_strength: Serial device type 0x%x, is wrong\n",
             static_cast<unsigned>(st.st_mode));
    }
    MLOG_P(3, "Error Opening\n");
    return -1;
  }
  int fd;
  for (;;) {
    // O_NONBLOCK keeps the open from waiting for a carrier signal, and O_NOCTTY keeps the port
    // from becoming the controlling terminal of the process.
    fd = ::open(real.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) break;
    int err = errno;
    MLOG_P(3, "Failed to open serial - %d\n", err);
    // Only EAGAIN is tried again, once a second for as long as it lasts; other errors end the
    // call.
    if (err != EAGAIN) {
      MLOG_P(3, "Sig_strength: Error opening Device!, %d\n", err);
      MLOG_P(3, "Error Opening\n");
      return -1;
    }
    MLOG_P(3, "Sig_strength: Error\n");
    platform::sleep_for(1);
  }
  int flags = ::fcntl(fd, F_GETFL);
  // Back to blocking mode with the other flags kept. write_all takes EAGAIN for a failure, so on a
  // non-blocking descriptor a full output queue would fail a command.
  if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
    MLOG_P(3, "Error in fcntl on serial port\n");
    ::close(fd);
    return -1;
  }
  // Drops bytes queued in both directions before this open, so that old output is not taken for
  // the answer to the first command.
  tcflush(fd, TCIOFLUSH);
  struct termios base;
  if (tcgetattr(fd, &base) != 0) {
    MLOG_P(3, "Sig_strength: tcgetattr error, errno=%d\n", errno);
    // Failing to read the old settings is not fatal: the wanted ones are then built on an all-zero
    // base.
    std::memset(&base, 0, sizeof base);
  }
  // Prints the record, not the resulting speed: a baud of 0 is logged as 0 although the line is
  // set to 115200.
  MLOG_P(3, "Baud Rate:[%d]\n", s.baud);
  MLOG_P(3, "Flow Control:[%s]\n", s.flow_control);
  struct termios wanted = serial_line_settings(s, base);
  // TCSAFLUSH waits until pending output has left and throws away unread input before the new
  // settings apply.
  if (tcsetattr(fd, TCSAFLUSH, &wanted) != 0) {
    MLOG_P(3, "Unable to set serial attributes\n");
    ::close(fd);
    return -1;
  }
  struct termios check;
  // Only a failure of this call is logged; the settings read back are not compared, and the port
  // is returned either way.
  if (tcgetattr(fd, &check) != 0) MLOG_P(3, "tcgetattr error, errno=%d\n", errno);
  return fd;
}

// ---- writing ----------------------------------------------------------------

int write_all(int fd, const char* data, size_t length) {
  // done counts the bytes already accepted. If 4 of 10 bytes are taken, the next write starts at
  // data + 4 with 6 bytes left; a length of 0 succeeds without a write.
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::write(fd, data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure too, otherwise the loop could spin without progress. Part of
    // the data may already have been sent by then.
    if (n <= 0) return -1;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Sends only and does not wait for the answer. The command enters the live log as "SEND" only
// after both writes succeeded.
int at_command_write(int fd, const char* command) {
  MLOG_P(3, "Writing command to modem: [%s]", command);
  if (!write_command_line(fd, command, std::strlen(command))) {
    MLOG_P(3, "Error writing command to modem: [%s]", command);
    return -1;
  }
  livelog(command, "SEND");
  return 0;
}

// Takes a length instead of relying on a terminator, so data may contain zero bytes; the logged
// text ends at the first of them. A negative length counts as 0, and then only the carriage return
// is sent.
int write_bytes_to_modem(int fd, const char* data, int length) {
  if (length < 0) length = 0;
  MLOG_P(5, "Writing [%d] bytes of [%.*s] to modem", length, length, data);
  if (!write_command_line(fd, data, static_cast<size_t>(length))) {
    MLOG_P(3, "Error writing command to modem: [%.*s]", length, data);
    return -1;
  }
  std::string text(data, static_cast<size_t>(length));
  livelog(text.c_str(), "SEND");
  return 0;
}

// Sends a command whose outcome the caller does not learn. Each of the 3 tries writes, pauses 1
// second and reads once; no "OK" in that single read, an error answer included, leads to the next
// try.
void issue_command_to_modem(const char* command) {
  const int fd = g_mdm.ttyfd;
  for (int attempt = 0; attempt < kSimpleTries; ++attempt) {
    bool written = write_command_line(fd, command, std::strlen(command));
    syslog_debug(std::string("debug: ") + kSource + ": " + __func__ + ": Sent cmd:[" + command + "]");
    livelog(command, "SEND");
    if (!written) continue;
    platform::sleep_for(1);
    char answer[kAnswerSize];
    // This read does not wait, so whatever has not arrived after the 1 second pause is missed by
    // this try.
    if (read_modem_buffer(fd, answer, sizeof answer) <= 0) continue;
    // Done before the "OK" test, so that an indication in an answer without "OK" still reaches the
    // handlers.
    take_in(answer);
    if (contains(answer, "OK")) {
      syslog_debug(std::string("debug: ") + kSource + ": " + __func__ + ": modem response:[" +
                   answer + "], tty:[" + g_mdm.global_ttySX + "]");
      return;
    }
  }
}

// ---- reading ----------------------------------------------------------------

void blank_control_bytes(char* buf, int n) {
  for (int i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(buf[i]);
    // Zero bytes matter most here: one in the middle of an answer would end the string there and
    // hide the rest from strstr. The unsigned value keeps bytes from 0x80 up out of the
    // comparison, which a signed char would make negative.
    if (c < 0x20 && c != '\n' && c != '\r') buf[i] = ' ';
  }
}

// fd must lie between 0 and FD_SETSIZE - 1, the range an fd_set can hold.
int wait_fd_readable(int fd, double timeout_seconds) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  return platform::clock().select_read(fd + 1, &set, timeout_seconds);
}

// Reads once and returns the byte count, 0 when nothing came, or -1. At most size - 1 bytes are
// read into the cleared buffer, so the last byte stays zero and the text is terminated; the
// smallest size, 2, holds one character.
int read_modem_buffer(int fd, char* buffer, int size) {
  if (size < 2) {
    MLOG_P(4, "bufsize too small. bufsize: %d", size);
    return -1;
  }
  std::memset(buffer, 0, static_cast<size_t>(size));
  ssize_t n;
  do {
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

// Waits for the line, then reads one chunk. Returns the byte count, 0 if the line was readable but
// gave nothing, -1 for a read error or a size below 2, -2 for a timeout, -3 for the 4th
// interruption and -4 for another select() failure.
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
      if (++interruptions == kInterruptLimit) return -3;
      platform::sleep_for(kInterruptPause);
      // The pause counts against the limit: of 30 seconds, an interruption after 10 and the 3
      // second pause leave 17. Below 0 the value becomes 0, which still checks the line once.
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

// Collects chunks in the caller's buffer until the answer is complete. Returns its length, -1 if
// an error answer, a full buffer or the overall limit ended the wait, and -2 if a read failed or
// timed out. The buffer keeps what arrived in each of these cases, and command_with_retries relies
// on that.
int wait_for_response(int fd, char* buffer, int size, const char* pattern, int timeout_seconds) {
  if (size < 3) return -1;
  const time_t start = platform::now_s();
  std::memset(buffer, 0, static_cast<size_t>(size));
  long remaining = timeout_seconds;
  int length = 0;
  bool ok = false;
  for (;;) {
    // Each read clears and fills only the part behind the text so far, so an answer split over
    // several chunks comes together as one string.
    int n = read_from_modem(fd, buffer + length, size - length, static_cast<int>(remaining));
    if (n < 0) {
      MLOG_P(3, "Error reading tty. returned error: %d\n", n);
      // What did arrive is still scanned: it may hold a message or an indication.
      if (length > 0) take_in(buffer);
      return -2;
    }
    if (n == 0) MLOG_P(3, "Timed out waiting for select\n");
    length += n;
    MLOG_P(3, "response:[%s]\n", buffer);
    // Tested before the error check, so a text that satisfies both counts as a success.
    if (answer_complete(buffer, pattern)) {
      ok = true;
      break;
    }
    // An error answer ends the wait early instead of using up the limit. Stopping at size - 2
    // leaves at least 3 bytes for the next read, which needs 2.
    if (is_error_answer(buffer) || length >= size - 2) break;
    long elapsed = seconds_since(start);
    if (elapsed > timeout_seconds) {
      MLOG_P(3, "Timed out waiting for response\n");
      break;
    }
    // Never negative here; an elapsed time equal to the limit gives 0 and so one last check of the
    // line.
    remaining = timeout_seconds - elapsed;
  }
  if (length > 0) take_in(buffer);
  if (length >= size - 1) {
    MLOG_P(3, "Response buffer full. May have lost data. Response:[%s]\n", buffer);
  }
  if (!ok) {
    MLOG_P(3, "No valid response received\n");
    return -1;
  }
  return length;
}

// Unlike wait_for_response, this needs no "OK" after the pattern and does not stop at an error
// answer. Returns the length collected, -1 for a timeout between chunks, a full buffer or a
// result_size of 2048 or more, and -2 when a read failed or nothing came.
int modem_wait_for_expected_response(int fd, char* result, int result_size, const char* pattern,
                                     int timeout_seconds, int event_flag) {
  MLOG_P(5, "Waiting for response: %s", pattern != nullptr ? pattern : "");
  if (result_size >= kAnswerSize) {
    MLOG_P(3, "Return buffer too large.");
    return -1;
  }
  // Without a result buffer the collection is limited by the private buffer.
  const int limit = result_size > 2 ? result_size : kAnswerSize - 1;
  // One byte larger than the highest possible limit, 2047, so the text stays terminated.
  char collected[kAnswerSize];
  std::memset(collected, 0, sizeof collected);
  const time_t start = platform::now_s();
  long remaining = timeout_seconds;
  int length = 0;
  int rc = 0;
  for (;;) {
    int n = read_from_modem(fd, collected + length, limit - length, static_cast<int>(remaining));
    if (n < 0) {
      MLOG_P(3, "Error reading tty");
      rc = -2;
      break;
    }
    length += n;
    // Without a pattern the first successful read ends the wait. With one, this test precedes the
    // overflow test, so a nearly full buffer that holds the pattern still succeeds.
    if (pattern == nullptr || *pattern == '\0' || contains(collected, pattern)) break;
    if (length >= limit - 2) {
      MLOG_P(4, "Return buffer overflow.");
      rc = -1;
      break;
    }
    long elapsed = seconds_since(start);
    if (elapsed > timeout_seconds) {
      MLOG_P(3, "Timed out waiting for response.");
      rc = -1;
      break;
    }
    remaining = timeout_seconds - elapsed;
  }
  if (length > 0) {
    livelog(collected, "RECV");
    // With another event_flag the handlers are not called here, and scanning the returned text is
    // left to the caller.
    if (event_flag == 1) check_response_for_events(collected);
  } else {
    // An empty collection is reported as -2 whatever ended the loop, so a positive result always
    // comes with text.
    rc = -2;
  }
  // The caller gets what came even when the wait failed, so that it can be
  // scanned for events there.
  if (result != nullptr && result_size > 0) {
    std::memset(result, 0, static_cast<size_t>(result_size));
    // Leaves room for the terminator: a result_size of 100 receives at most 99 characters.
    size_t n = std::min(std::strlen(collected), static_cast<size_t>(result_size) - 1);
    std::memcpy(result, collected, n);
  }
  if (length >= limit - 1) {
    MLOG_P(3, "Response buffer full. May have lost data. Response:[%s]", collected);
  }
  return rc != 0 ? rc : length;
}

// ---- commands with retries --------------------------------------------------

namespace {

// The retry policy shared by the two command routines: up to 4 attempts of 30
// seconds, up to 3 extra writes 5 seconds apart, 29 busy retries 10 seconds
// apart. `verbose` selects the log lines of issue_command_and_wait_for_OK.
int command_with_retries(int fd, const char* command, char* answer, int size, bool verbose) {
  // The two counters are separate: a busy answer uses up no attempt. Neither is reset during the
  // call, so the 30 busy answers are counted across all attempts.
  int attempts = 0;
  int busy = 0;
  for (;;) {
    if (attempts >= kCommandAttempts) {
      MLOG_P(3, "Error sending commad to modem:[%s].\n", command);
      return -1;
    }
    int writes = 1;
    while (at_command_write(fd, command) != 0) {
      // writes is compared before it grows: failures 1 to 3 each lead to a pause and a new write,
      // the 4th returns -1 after 15 seconds of pauses. The next attempt starts again at 1.
      if (writes++ >= kWriteTries) return -1;
      if (verbose) MLOG_P(3, "Error writing commad to modem:[%s]. Will try again\n", command);
      platform::sleep_for(kWriteRetryPause);
    }
    // Clears size + 1 bytes, so the buffer behind answer must be one byte longer than the size
    // passed in.
    std::memset(answer, 0, static_cast<size_t>(size) + 1);
    if (wait_for_response(fd, answer, size, nullptr, kCommandTimeout) >= 0) {
      if (verbose) MLOG_P(3, "Response:[%s].\n", answer);
      return 0;
    }
    MLOG_P(5, "Buff: [%s]", answer);
    // Works on the text because wait_for_response reports a busy answer with the same -1 as other
    // errors.
    if (is_busy_answer(answer)) {
      MLOG_P(4, "Modem Busy. Retry: %d", busy);
      if (++busy >= kBusyLimit) return -1;
      platform::sleep_for(kBusyPause);
      continue;
    }
    if (verbose) MLOG_P(3, "Response timed out.\n");
    // Timeouts and error answers other than busy both arrive here, and the command is sent again
    // without a pause.
    ++attempts;
  }
}

}  // namespace

int issue_command_and_wait_for_OK(int fd, const char* command) {
  MLOG_P(3, "Command:[%s].\n", command);
  char answer[kAnswerSize];
  // Passes one less than the array size, which leaves the extra byte that command_with_retries
  // clears.
  return command_with_retries(fd, command, answer, kAnswerSize - 1, true);
}

int issue_command_and_return_OK_response(int fd, const char* command, char* buffer, int size) {
  // wait_for_response refuses sizes below 3, so a smaller buffer would only send the command 4
  // times for nothing. The buffer needs size + 1 bytes.
  if (buffer == nullptr || size < 3) return -1;
  return command_with_retries(fd, command, buffer, size, false);
}

// ---- events and answers -----------------------------------------------------

void check_response_for_events(const char* text) {
  if (text == nullptr || *text == '\0') return;
  // Each handler gets the whole text, since one read can hold a message, an indication and a SIM
  // status together. A status report is only logged here.
  read_all_sms_from_buffer(text);
  CMGR_read_all_CMTI(text);
  update_sim_status(text);
  if (contains(text, "+CDS:")) MLOG_P(3, "Send Status Report Received:[%s]\n", text);
}

// Returns 1 for an accepted message, 4 for the three CMS codes listed, 2 for any other error, and
// 0 for null or text that decides nothing yet.
int classify_send_response(const char* text) {
  if (text == nullptr) return 0;
  update_sim_status(text);
  if (contains(text, "+CMGS:") || contains(text, "OK")) return 1;
  // Must stay ahead of the plain "ERROR" test, which these texts would match as well.
  if (contains(text, "+CMS ERROR: 42") || contains(text, "+CMS ERROR: 512") ||
      contains(text, "+CMS ERROR: 513")) {
    return 4;
  }
  if (contains(text, "ERROR")) return 2;
  return 0;
}

// ---- pauses that keep serving the line --------------------------------------

namespace {

// One wait for the modem line that repeats after interruptions with what is
// left of the limit; the select() result (other failures end the wait as -1).
int wait_line(double limit_seconds) {
  // Fixed once, so interruptions cannot stretch the wait: with a limit of 20 seconds, an
  // interruption after 5 leaves 15.
  const double deadline = platform::now() + limit_seconds;
  for (;;) {
    double left = deadline - platform::now();
    int ready = wait_fd_readable(g_mdm.ttyfd, left > 0 ? left : 0);
    if (ready < 0 && errno == EINTR) continue;
    return ready;
  }
}

}  // namespace

// Waits up to maxtime for the line to become readable; once something was received, it goes on
// only until mintime. With 60 and 10, data after 4 seconds leaves a further wait of 6, data after
// 15 ends the pause once it is handled, and a silent line takes the full 60.
void wait_before_retry(int maxtime, int mintime) {
  const time_t start = platform::now_s();
  MLOG_P(4, "Wait before retry. maxtime: %d, mintime: %d\n", maxtime, mintime);
  double limit = maxtime;
  for (;;) {
    if (wait_line(limit) <= 0) break;
    MLOG_P(4, "FD_ISSET(ttyfd:%d)\n", g_mdm.ttyfd);
    receive_new_sms();
    long elapsed = seconds_since(start);
    // The strict comparison keeps the new limit at 0 or more; at exactly mintime the line is
    // checked one last time.
    if (elapsed > mintime) break;
    limit = static_cast<double>(mintime - elapsed);
  }
  MLOG_P(5, "Actual Time Waited: %d)\n", static_cast<int>(seconds_since(start)));
}

// Handles at most one arrival and returns right after it; a timeout and a failed wait both return
// without a log line.
void wait_for_any_CMT(int seconds) {
  if (wait_line(seconds) <= 0) return;
  MLOG_P(5, "FD_ISSET(ttyfd:%d)\n", g_mdm.ttyfd);
  receive_new_sms();
}
