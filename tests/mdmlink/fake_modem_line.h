// A scripted modem for unit tests of the modem process: the code under test
// talks to the slave side of a pseudo-terminal, the test's modem answers on the
// master side. The modem is pumped from the test clock (before every wait and
// around every pause), in the test's own thread, so that nothing depends on
// thread timing and a 30-second time-out costs no real time.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/platform.h"

namespace fake {

class ModemLine {
 public:
  ModemLine() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_path_ = ptsname(master_);
    slave_ = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY);
    struct termios t;
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    tcsetattr(slave_, TCSANOW, &t);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~ModemLine() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  ModemLine(const ModemLine&) = delete;
  ModemLine& operator=(const ModemLine&) = delete;

  int fd() const { return slave_; }  // the code's end of the line
  const std::string& slave_path() const { return slave_path_; }

  // Answer to one command line (without its "\r"); "" sends nothing. The
  // default answers "OK" to everything.
  std::function<std::string(const std::string&)> respond = [](const std::string&) {
    return std::string("\r\nOK\r\n");
  };

  // Text the modem sends on its own, now.
  void emit(const std::string& text) { write_master(text); }

  // Reads the commands written so far and answers each of them.
  void pump() {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      raw_.append(buf, static_cast<size_t>(n));
      for (ssize_t i = 0; i < n; ++i) {
        // ESC cancels what was typed on the line so far, as a modem's does.
        if (buf[i] == 27) {
          const size_t cr = pending_.rfind('\r');
          pending_.erase(cr == std::string::npos ? 0 : cr + 1);
          ++escapes_;
        } else {
          pending_.push_back(buf[i]);
        }
      }
    }
    size_t cr;
    while ((cr = pending_.find('\r')) != std::string::npos) {
      std::string line = pending_.substr(0, cr);
      pending_.erase(0, cr + 1);
      commands_.push_back(line);
      std::string answer = respond(line);
      if (!answer.empty()) write_master(answer);
    }
  }

  const std::vector<std::string>& commands() const { return commands_; }
  const std::string& raw() const { return raw_; }
  int escapes() const { return escapes_; }
  int count(const std::string& command) const {
    int n = 0;
    for (const auto& c : commands_) n += (c == command);
    return n;
  }
  // The modem's end goes away, as an unplugged device: the code's end is hung up.
  void hang_up() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  // The code's end is the code's to close from now on.
  void give_up_slave() { slave_ = -1; }
  // Whatever the code has not read yet is dropped.
  void drain_slave() {
    char buf[4096];
    while (::read(slave_, buf, sizeof buf) > 0) {
    }
  }

 private:
  void write_master(const std::string& text) {
    if (master_ < 0) return;
    ssize_t ignored = ::write(master_, text.data(), text.size());
    (void)ignored;
    // Let the terminal layer hand the bytes to the slave side.
    struct pollfd p = {slave_, POLLIN, 0};
    ::poll(&p, 1, 200);
  }

  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
  std::string pending_;
  std::string raw_;
  std::vector<std::string> commands_;
  int escapes_ = 0;
};

// A fake clock that pumps the modem whenever the code pauses or waits.
class LineClock : public platform::FakeClock {
 public:
  explicit LineClock(ModemLine* line) : line_(line) { real_poll_ms = 2; }
  void sleep(double seconds) override {
    line_->pump();
    FakeClock::sleep(seconds);
    line_->pump();
  }
  int select_read(int nfds, fd_set* readfds, double timeout_seconds) override {
    line_->pump();
    ++selects;
    return FakeClock::select_read(nfds, readfds, timeout_seconds);
  }
  int selects = 0;

 private:
  ModemLine* line_;
};

}  // namespace fake
