// A scripted modem on one end of a socket pair, for the senders' dialogue
// tests: it answers "AT+CMGS" with a prompt or silence and the message body
// with a scripted final answer, answers other commands with "OK", and keeps
// everything it received; and a fake clock that knows when the modem is silent.
#pragma once

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/platform.h"

namespace sendtest {

// Polls cond for up to `seconds` real seconds: the modem thread may still be
// reading the last bytes the sender wrote (an abort right before it returns).
template <class Cond>
bool eventually(Cond cond, double seconds = 2.0) {
  for (int i = 0; i < static_cast<int>(seconds * 100); ++i) {
    if (cond()) return true;
    ::usleep(10000);
  }
  return cond();
}

// A fake clock for a scripted modem: a wait on the line ends as soon as the
// line is readable, and counts as timed out as soon as the modem has taken in
// every byte and has nothing more to say, so silence costs no real time.
class AnsweringClock : public platform::FakeClock {
 public:
  std::function<bool()> modem_idle;  // set by the FakeModem in use

  void sleep(double seconds) override {
    FakeClock::sleep(seconds);
    ::usleep(1000);
  }
  int select_read(int nfds, fd_set* readfds, double timeout_seconds) override {
    const fd_set wanted = *readfds;
    for (int i = 0; i < 10000; ++i) {  // at most about 10 real seconds
      if (int r = probe(nfds, wanted, readfds)) return r;
      if (modem_idle && modem_idle()) {
        if (int r = probe(nfds, wanted, readfds)) return r;
        break;
      }
      ::usleep(1000);
    }
    FD_ZERO(readfds);
    if (timeout_seconds > 0) advance(timeout_seconds);
    return 0;
  }

 private:
  static int probe(int nfds, const fd_set& wanted, fd_set* out) {
    fd_set set = wanted;
    struct timeval tv {0, 0};
    int r = ::select(nfds, &set, nullptr, nullptr, &tv);
    if (r != 0) *out = set;
    return r;
  }
};

class FakeModem {
 public:
  // One "AT+CMGS" attempt: whether the prompt comes, and the final answer to
  // the body ("" for silence).
  struct Attempt {
    bool prompt;
    std::string final_answer;
  };
  static Attempt sent() { return {true, "\r\n+CMGS: 12\r\n\r\nOK\r\n"}; }
  static Attempt answer(const std::string& text) { return {true, "\r\n" + text + "\r\n"}; }
  static Attempt no_prompt() { return {false, ""}; }

  explicit FakeModem(AnsweringClock* clock) : clock_(clock) {
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    line_ = fds[0];
    modem_ = fds[1];
    previous_idle_ = clock_->modem_idle;
    clock_->modem_idle = [this] { return idle(); };
    thread_ = std::thread([this] { run(); });
  }
  ~FakeModem() {
    clock_->modem_idle = previous_idle_;
    ::shutdown(line_, SHUT_RDWR);
    thread_.join();
    ::close(line_);
    ::close(modem_);
  }
  // Every byte written to the line has been taken in and answered.
  bool idle() {
    int unread = 0;
    ::ioctl(modem_, FIONREAD, &unread);
    std::lock_guard<std::mutex> lock(mu_);
    return unread == 0 && !busy_;
  }
  int line() const { return line_; }

  void script(std::vector<Attempt> attempts) {
    std::lock_guard<std::mutex> lock(mu_);
    attempts_.assign(attempts.begin(), attempts.end());
  }
  // Command lines received (without their carriage returns).
  std::vector<std::string> commands() {
    std::lock_guard<std::mutex> lock(mu_);
    return commands_;
  }
  // Message bodies received after a prompt, up to and without the Ctrl-Z.
  std::vector<std::string> bodies() {
    std::lock_guard<std::mutex> lock(mu_);
    return bodies_;
  }
  std::string raw() {
    std::lock_guard<std::mutex> lock(mu_);
    return raw_;
  }
  int aborts() {
    std::lock_guard<std::mutex> lock(mu_);
    return aborts_;
  }
  int cmgs_count() {
    int n = 0;
    for (const auto& c : commands())
      if (c.rfind("AT+CMGS=", 0) == 0) ++n;
    return n;
  }

 private:
  void say(const std::string& text) {
    if (!text.empty()) ::write(modem_, text.data(), text.size());
  }
  void on_byte(char c) {
    std::string reply;
    {
      std::lock_guard<std::mutex> lock(mu_);
      raw_ += c;
      if (c == 27) {  // abort, in a body or not
        in_body_ = false;
        pending_.clear();
        ++aborts_;
      } else if (in_body_) {
        if (c == 26) {
          in_body_ = false;
          bodies_.push_back(pending_);
          pending_.clear();
          reply = current_.final_answer;
        } else if (!(pending_.empty() && c == '\r')) {  // the command's second CR
          pending_ += c;
        }
      } else if (c == '\r') {
        if (!pending_.empty()) reply = on_command();
        pending_.clear();
      } else if (c != '\n') {
        pending_ += c;
      }
    }
    say(reply);
  }
  std::string on_command() {
    commands_.push_back(pending_);
    if (pending_.rfind("AT+CMGS=", 0) != 0) return "\r\nOK\r\n";
    current_ = attempts_.empty() ? Attempt{false, ""} : attempts_.front();
    if (!attempts_.empty()) attempts_.pop_front();
    if (!current_.prompt) return "";
    in_body_ = true;
    return "\r\n> ";
  }
  void run() {
    char buf[512];
    for (;;) {
      struct pollfd p {modem_, POLLIN, 0};
      if (::poll(&p, 1, -1) < 0) return;
      {
        std::lock_guard<std::mutex> lock(mu_);
        busy_ = true;  // before the bytes leave the socket
      }
      ssize_t n = ::read(modem_, buf, sizeof buf);
      for (ssize_t i = 0; i < n; ++i) on_byte(buf[i]);
      std::lock_guard<std::mutex> lock(mu_);
      busy_ = false;
      if (n <= 0) return;
    }
  }

  AnsweringClock* clock_;
  std::function<bool()> previous_idle_;
  bool busy_ = false;
  int line_ = -1;
  int modem_ = -1;
  std::thread thread_;
  std::mutex mu_;
  std::deque<Attempt> attempts_;
  Attempt current_{false, ""};
  bool in_body_ = false;
  std::string pending_;
  std::vector<std::string> commands_;
  std::vector<std::string> bodies_;
  std::string raw_;
  int aborts_ = 0;
};

}  // namespace sendtest
