// The terminal side of the simulated modem's line, opened and set up the way
// the modem process sets up its serial port (raw, no echo, no translation).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace linetest {

class Line {
 public:
  explicit Line(const std::string& real_path) {
    fd_ = ::open(real_path.c_str(), O_RDWR | O_NOCTTY);
    if (fd_ < 0) return;
    termios t{};
    tcgetattr(fd_, &t);
    t.c_cflag = CLOCAL | CREAD | CS8 | CRTSCTS;
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    tcflush(fd_, TCIOFLUSH);
    tcsetattr(fd_, TCSANOW, &t);
  }
  ~Line() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  void write_raw(const std::string& s) { (void)!::write(fd_, s.data(), s.size()); }
  // The result of writing s (bytes written, or -1).
  long write_to_line(const std::string& s) { return static_cast<long>(::write(fd_, s.data(), s.size())); }
  // Whether the other end of the terminal has gone.
  bool hung_up() const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
  }
  // Collects until `until` appears in what was read (or the time is up).
  std::string read_until(const std::string& until, double timeout = 5) {
    std::string got;
    auto t0 = std::chrono::steady_clock::now();
    for (;;) {
      if (!until.empty() && got.find(until) != std::string::npos) return got;
      double left = timeout - std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (left <= 0) return got;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
  }
  // Writes a command and a carriage return; returns the answer up to a final
  // result code or the send prompt.
  std::string cmd(const std::string& c, double timeout = 5) {
    write_raw(c + "\r");
    return read_final(timeout);
  }
  // Reads until a final result code (or the "> " prompt) is complete.
  std::string read_final(double timeout = 5) {
    std::string got;
    auto t0 = std::chrono::steady_clock::now();
    for (;;) {
      if (complete(got)) return got;
      if (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() > timeout) return got;
      got += read_until("\r\n", 0.05);
    }
  }
  static bool complete(const std::string& got) {
    if (got.size() >= 4 && got.compare(got.size() - 4, 4, "\r\n> ") == 0) return true;
    for (const char* fin : {"\r\nOK\r\n", "\r\nERROR\r\n", "\r\n+CMS ERROR:", "\r\n+CME ERROR:"}) {
      size_t p = got.find(fin);
      if (p != std::string::npos && got.find("\r\n", p + 2) != std::string::npos) return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
};

}  // namespace linetest
