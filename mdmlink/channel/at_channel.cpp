// The AT channel: the one write path, the reads into the stream, the answer
// collections and the follow-up queue.
#include "mdmlink/channel/at_channel.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "common/platform.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/channel/serial_io.h"

// Carries one command at a time to the modem and gathers what comes back. write_line opens a new
// answer in stream_ and clears collected_; the waits then feed each read to stream_ until the
// answer is done, the room is full or the time is up. The caller then ends the exchange, and
// complete() also runs the queued tasks. A failed write or an empty or failed read may replace fd_
// on the way.
static constexpr const char* kSource = "utilities";

namespace {

constexpr int kAnswerSize = 2048;
constexpr int kBodyReads = 2;          // reads that may complete data still arriving
constexpr int kBodyWaitSeconds = 3;
constexpr char kEsc = 27;

long seconds_since(time_t start) { return static_cast<long>(platform::now_s() - start); }

}  // namespace

// ---- writing ----------------------------------------------------------------

void AtChannel::take_in_pending_body() {
  // At most two reads, each waiting up to 3 seconds; the loop ends early once keep() has fed the
  // last of the body to stream_.
  for (int i = 0; i < kBodyReads && stream_.body_pending(); ++i) {
    if (read_after_wait(kAnswerSize, kBodyWaitSeconds) > 0) livelog(last_read_.c_str(), "RECV");
  }
  stream_.abandon_body();
}

AtChannel::LineWrite AtChannel::write_line(std::string_view text, const at::AnswerSpec& shape) {
  take_in_pending_body();
  // The answer is opened before the first byte goes out, so after a failed write the stream still
  // awaits one and the caller has to end the exchange all the same.
  stream_.begin(text, shape);
  collected_.clear();
  LineWrite w;
  if (write_all(fd_, text.data(), text.size()) != 0) {
    check_line(errno);
    return w;
  }
  w.text = static_cast<long>(text.size());
  w.end = write_all(fd_, "\r", 1) == 0 ? 1 : -1;
  if (w.end < 0) check_line(errno);
  return w;
}

int AtChannel::at_command_write(const char* command, const at::AnswerSpec& shape) {
  MLOG_P(3, "Writing command to modem: [%s]", command);
  if (!write_line(command, shape).ok()) {
    MLOG_P(3, "Error writing command to modem: [%s]", command);
    return -1;
  }
  livelog(command, "SEND");
  return 0;
}

int AtChannel::write_bytes_to_modem(const char* data, int length, const at::AnswerSpec& shape) {
  // A negative length would become a huge size in the cast below; as 0 it sends just the "\r".
  if (length < 0) length = 0;
  MLOG_P(5, "Writing [%d] bytes of [%.*s] to modem", length, length, data);
  const std::string text(data, static_cast<size_t>(length));
  if (!write_line(text, shape).ok()) {
    MLOG_P(3, "Error writing command to modem: [%.*s]", length, data);
    return -1;
  }
  livelog(text.c_str(), "SEND");
  return 0;
}

// No "\r" follows and no new answer is opened, so the one in progress and collected_ are kept.
void AtChannel::write_abort() {
  if (write_all(fd_, &kEsc, 1) != 0) check_line(errno);
}

// ---- the line going away ----------------------------------------------------------

void AtChannel::check_line(int err) {
  if (!reopen_ || !line_gone(fd_, err)) return;
  MLOG_P(1, "Modem line lost (%s). Closing and reopening the serial port.\n",
         err != 0 ? std::strerror(err) : "hang-up");
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (stream_.body_pending()) stream_.abandon_body();  // the rest will not come now
  fd_ = reopen_();
  reopened_ = true;
  MLOG_P(1, "Serial port open again (ttyfd:%d).\n", fd_);
}

bool AtChannel::take_reopened() {
  const bool was = reopened_;
  reopened_ = false;
  return was;
}

// ---- reading ----------------------------------------------------------------

void AtChannel::keep(const char* bytes, int n) {
  // An empty or failed read leaves last_read_ empty. Handlers of unsolicited lines run inside
  // feed() below; a command written there would replace the answer being collected.
  last_read_.assign(bytes, n > 0 ? static_cast<size_t>(n) : 0);
  collected_ += last_read_;
  stream_.feed(last_read_);
}

int AtChannel::read_now(int size) {
  std::vector<char> buf(static_cast<size_t>(size > 1 ? size : 1));
  const int n = read_modem_buffer(fd_, buf.data(), size);
  // Saved before keep(), whose allocations and handlers may change errno.
  const int err = errno;
  keep(buf.data(), n);
  if (n <= 0 && size >= 2) check_line(n < 0 ? err : 0);
  return n;
}

int AtChannel::read_after_wait(int size, int timeout_seconds) {
  std::vector<char> buf(static_cast<size_t>(size > 1 ? size : 1));
  const int n = read_from_modem(fd_, buf.data(), size, timeout_seconds);
  const int err = errno;
  keep(buf.data(), n);
  // A time-out (-2) or interruptions (-3) say nothing about the line.
  if ((n == 0 || n == -1 || n == -4) && size >= 2) check_line(n < 0 ? err : 0);
  return n;
}

int AtChannel::wait_for_response(int size, int timeout_seconds) {
  if (size < 3) return -1;
  const time_t start = platform::now_s();
  long remaining = timeout_seconds;
  int length = 0;
  bool ok = false;
  for (;;) {
    const int n = read_after_wait(size - length, static_cast<int>(remaining));
    // A time-out inside the read arrives as -2 and ends the wait here too, even when part of the
    // answer has come.
    if (n < 0) {
      MLOG_P(3, "Error reading tty. returned error: %d\n", n);
      if (length > 0) livelog(collected_.c_str(), "RECV");
      return -2;
    }
    if (n == 0) MLOG_P(3, "Timed out waiting for select\n");
    length += n;
    MLOG_P(3, "response:[%s]\n", collected_.c_str());
    if (stream_.done()) {
      // An error result or a prompt also sets done(), but leaves ok false and gives -1.
      ok = answer().final == at::Final::ok;
      break;
    }
    if (length >= size - 2) break;
    const long elapsed = seconds_since(start);
    if (elapsed > timeout_seconds) {
      MLOG_P(3, "Timed out waiting for response\n");
      break;
    }
    // With a limit of 30 seconds and 12 gone, 18 remain. At exactly 30 the check above lets one
    // more read through, with a wait of 0.
    remaining = timeout_seconds - elapsed;
  }
  if (length > 0) livelog(collected_.c_str(), "RECV");
  if (length >= size - 1) MLOG_P(3, "Response buffer full. May have lost data. Response:[%s]\n", collected_.c_str());
  if (!ok) {
    MLOG_P(3, "No valid response received\n");
    return -1;
  }
  return length;
}

// The wait of a send's two stages; its lines carry the routine's name.
int AtChannel::collect(int size, int timeout_seconds, bool want_prompt, const char* pattern) {
  static constexpr const char* kFunc = "modem_wait_for_expected_response";
  NAMED_LOG_P(kFunc, 5, "Waiting for response: %s", pattern);
  if (size >= kAnswerSize) {
    NAMED_LOG_P(kFunc, 3, "Return buffer too large.");
    return -1;
  }
  // A size of 2 or less selects the largest limit, 2047; 2048 or more was refused above before any
  // read.
  const int limit = size > 2 ? size : kAnswerSize - 1;
  const time_t start = platform::now_s();
  long remaining = timeout_seconds;
  int length = 0;
  int rc = 0;
  for (;;) {
    const int n = read_after_wait(limit - length, static_cast<int>(remaining));
    if (n < 0) {
      NAMED_LOG_P(kFunc, 3, "Error reading tty");
      rc = -2;
      break;
    }
    length += n;
    if (stream_.done()) {
      // When no prompt is wanted, an error result leaves rc at 0 and the length is returned, so
      // callers of wait_for_send_answer must look at answer().final to tell success from failure.
      if (want_prompt && !answer().prompt) rc = -1;  // a result code instead of the prompt
      break;
    }
    if (length >= limit - 2) {
      NAMED_LOG_P(kFunc, 4, "Return buffer overflow.");
      rc = -1;
      break;
    }
    const long elapsed = seconds_since(start);
    if (elapsed > timeout_seconds) {
      NAMED_LOG_P(kFunc, 3, "Timed out waiting for response.");
      rc = -1;
      break;
    }
    remaining = timeout_seconds - elapsed;
  }
  if (length > 0) {
    livelog(collected_.c_str(), "RECV");
  } else {
    // Having collected nothing outranks the reason the loop ended: a time-out without a byte gives
    // -2, not the -1 set above.
    rc = -2;
  }
  if (length >= limit - 1) NAMED_LOG_P(kFunc, 3, "Response buffer full. May have lost data. Response:[%s]", collected_.c_str());
  return rc != 0 ? rc : length;
}

// The ">" is just for the log line. The prompt is recognised only if the command was written with
// an AnswerSpec whose prompt is true.
int AtChannel::wait_for_prompt(int size, int timeout_seconds) { return collect(size, timeout_seconds, true, ">"); }

int AtChannel::wait_for_send_answer(int size, int timeout_seconds) {
  return collect(size, timeout_seconds, false, "+CMGS:");
}

// ---- exchanges and follow-ups ---------------------------------------------------

void AtChannel::complete() {
  // Commands sent by the follow-ups replace answer() and collected(), so the caller must copy what
  // it needs before calling complete().
  stream_.finish();
  run_follow_ups();
}

void AtChannel::queue_follow_up(std::string name, std::function<void()> task, bool once) {
  if (once) {
    // The running entry has already left the deque, so the scan below would miss it.
    if (draining_ && running_ == name) return;
    for (const FollowUp& f : follow_ups_) {
      if (f.name == name) return;
    }
  }
  follow_ups_.push_back({std::move(name), std::move(task)});
}

void AtChannel::run_follow_ups() {
  if (draining_) return;  // an entry's own exchanges: the loop below goes on after it
  draining_ = true;
  while (!follow_ups_.empty()) {
    // Taken off the deque before it runs, because the task may queue more entries; this same loop
    // picks them up.
    FollowUp next = std::move(follow_ups_.front());
    follow_ups_.pop_front();
    running_ = next.name;
    next.task();
  }
  running_.clear();
  draining_ = false;
}

std::vector<std::string> AtChannel::queued_follow_ups() const {
  std::vector<std::string> names;
  for (const FollowUp& f : follow_ups_) names.push_back(f.name);
  return names;
}
