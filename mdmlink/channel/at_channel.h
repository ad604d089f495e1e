// The one AT channel to the modem: it owns the descriptor and the stream of its
// output (mdmlink/channel/at_stream.h), writes every command through one path,
// collects answers with the waits, pauses, retry counts and time-outs of the
// channel, and keeps the queue of follow-up commands.
//
// Exchanges and follow-ups. A routine that writes a command owns the exchange
// until it calls complete(). Handlers of unsolicited lines never write: they
// queue what must follow ("AT+CNMA", a re-initialisation), and the queue runs
// when the exchange in progress completes (or when the line is served while
// idle), one entry after the other, never inside a read and never between a
// command and its answer. An entry's own exchanges complete without starting
// the queue again; what they queue runs after the entry.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mdmlink/channel/at_stream.h"

class AtChannel {
 public:
  explicit AtChannel(int fd = -1) : fd_(fd) {}
  AtChannel(const AtChannel&) = delete;
  AtChannel& operator=(const AtChannel&) = delete;

  void set_fd(int fd) { fd_ = fd; }
  int fd() const { return fd_; }

  // ---- the line going away ------------------------------------------------------
  // Opens the serial port again (blocking until it opens); the new descriptor.
  // Without it a lost line stays as it is.
  void set_reopen(std::function<int()> reopen) { reopen_ = std::move(reopen); }
  // Whether the port was opened again since the last call: the modem behind
  // it must be initialised.
  bool take_reopened();
  at::AtStream& stream() { return stream_; }

  // Lines beginning with prefix go to handler, with the data body announces.
  void on_unsolicited(std::string prefix, at::BodyRule body, at::AtStream::Handler handler) {
    stream_.on_unsolicited(std::move(prefix), std::move(body), std::move(handler));
  }

  // ---- writing: the one path ------------------------------------------------

  // Bytes written of the text and of its "\r" (-1: that write failed).
  struct LineWrite {
    long text = -1;
    long end = -1;
    bool ok() const { return text >= 0 && end >= 0; }
  };
  // Writes text and "\r"; its answer is collected from here on as `shape` says.
  // Data still arriving for an unsolicited line is taken in first, so that it
  // is never read as the answer.
  LineWrite write_line(std::string_view text, const at::AnswerSpec& shape = {});
  // write_line with the channel's log lines and the "SEND" conversation line: 0, or -1.
  int at_command_write(const char* command, const at::AnswerSpec& shape = {});
  int write_bytes_to_modem(const char* data, int length, const at::AnswerSpec& shape = {});
  // Cancels a started "AT+CMGS": the single ESC byte, straight to the line.
  void write_abort();

  // ---- reading --------------------------------------------------------------

  // One read of what waits, now (read_modem_buffer), into the stream.
  int read_now(int size);
  // A wait for the line, the 1-second pause and one read (read_from_modem).
  int read_after_wait(int size, int timeout_seconds);
  // What the last read brought, and everything read since the last write.
  const std::string& last_read() const { return last_read_; }
  const std::string& collected() const { return collected_; }

  // Collects the answer to the command written last until its final result:
  // the length collected on success; -1 when it failed (an error result, a
  // full buffer of `size` - 1 characters, the time-out); -2 when a read failed
  // or timed out.
  int wait_for_response(int size, int timeout_seconds);
  // Collects until the "> " prompt (or a final result, which ends the wait
  // without it): the length collected; -1 no prompt (time-out, a result code,
  // a full buffer); -2 nothing came, or a read failed.
  int wait_for_prompt(int size, int timeout_seconds);
  // Collects the final answer to a message body: as wait_for_prompt, ending at
  // the final result.
  int wait_for_send_answer(int size, int timeout_seconds);

  const at::Answer& answer() const { return stream_.answer(); }

  // ---- exchanges and follow-ups -----------------------------------------------

  // The exchange is over: its answer is no longer awaited, and the follow-ups
  // queued meanwhile run now.
  void complete();
  // The exchange is over, and the follow-ups queued meanwhile wait for
  // run_follow_ups(): the caller first records what the answer means.
  void complete_before_follow_ups() { stream_.finish(); }
  // Queues a follow-up. once: not again while one of that name waits or runs.
  void queue_follow_up(std::string name, std::function<void()> task, bool once = false);
  void run_follow_ups();
  std::vector<std::string> queued_follow_ups() const;

  // ---- commands with the channel's policies (at_commands.cpp) ----------------

  // Up to 3 tries, each with a 1-second pause before one read; "OK" ends them.
  void issue_command_to_modem(const char* command);
  // Up to 4 attempts of 30 seconds, up to 3 extra writes 5 seconds apart, 29
  // busy retries 10 seconds apart: 0 when the modem answered "OK", else -1.
  int issue_command_and_wait_for_OK(const char* command);
  // The same policy; the answer's text (its info lines and final result) in
  // *answer, at most size characters.
  int issue_command_and_return_OK_response(const char* command, std::string* answer, int size);

 private:
  int collect(int size, int timeout_seconds, bool want_prompt, const char* pattern);
  // After a failed or empty read or write (errno err, or 0): when the device
  // has gone, closes the descriptor and opens the port again.
  void check_line(int err);
  void take_in_pending_body();
  void keep(const char* bytes, int n);

  int fd_ = -1;
  std::function<int()> reopen_;
  bool reopened_ = false;
  at::AtStream stream_;
  std::string last_read_;
  std::string collected_;
  struct FollowUp {
    std::string name;
    std::function<void()> task;
  };
  std::deque<FollowUp> follow_ups_;
  std::string running_;  // the name of the follow-up running now
  bool draining_ = false;
};
