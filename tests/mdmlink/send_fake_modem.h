// A scripted modem on one end of a socket pair, for the senders' dialogue
// tests: it answers "AT+CMGS" with a prompt or silence and the message body
// with a scripted final answer, answers other commands with "OK", and keeps
// everything it received. A fake clock whose pauses also give the modem
// thread a real moment to answer.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/platform.h"

namespace sendtest {

class AnsweringClock : public platform::FakeClock {
 public:
  AnsweringClock() { real_poll_ms = 200; }
  void sleep(double seconds) override {
    FakeClock::sleep(seconds);
    ::usleep(10000);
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

  FakeModem() {
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    line_ = fds[0];
    modem_ = fds[1];
    thread_ = std::thread([this] { run(); });
  }
  ~FakeModem() {
    ::shutdown(line_, SHUT_RDWR);
    thread_.join();
    ::close(line_);
    ::close(modem_);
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
      ssize_t n = ::read(modem_, buf, sizeof buf);
      if (n <= 0) return;
      for (ssize_t i = 0; i < n; ++i) on_byte(buf[i]);
    }
  }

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
