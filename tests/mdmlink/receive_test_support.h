// Fixtures for the reception tests: a sandbox root, a scripted modem on a
// pseudo-terminal, and a stand-in for the server's datagram socket.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/logging.h"
#include "common/platform.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/mdmlink.h"

namespace recvtest {

// Lets reception code run against real descriptors: files land under a temporary root, a thread
// answers modem commands over a pseudo-terminal, and datagrams for the server are collected from a
// Unix socket. ReceptionTest ties these together: the root exists before SetUp creates the
// process, and the modem and socket are attached on request to that process's channel and server
// link. Both peers hold references into the process, so they must be destroyed before it. The
// modem thread and the test share the command list under a mutex.
inline int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  // A nonzero result stops the nftw walk, so the first entry that can't be removed leaves the rest
  // in place.
  return ::remove(path);
}

// A fresh SMSGW_ROOT with log level 5, removed afterwards (kept with SMSGW_KEEP=1).
class Root {
 public:
  // The offsets come from the pid to keep test processes running side by side apart: pid 43210
  // gives port offset 2000 + 3210 = 5210 and key offset 243210. The environment must be set before
  // init_from_env is called.
  Root() {
    char tmpl[] = "/tmp/smsgw-recv-XXXXXX";
    // mkdtemp fills in the X's in place, so the template has to be a writable array, and the
    // result is copied out of it.
    char* dir = ::mkdtemp(tmpl);
    EXPECT_NE(dir, nullptr);
    root_ = dir != nullptr ? dir : "";
    ::setenv("SMSGW_ROOT", root_.c_str(), 1);
    ::setenv("SMSGW_PORT_OFFSET", std::to_string(2000 + ::getpid() % 20000).c_str(), 1);
    ::setenv("SMSGW_IPC_KEY_OFFSET", std::to_string(200000 + ::getpid()).c_str(), 1);
    ::unsetenv("SMSGW_TIME_SCALE");
    std::string error;
    EXPECT_TRUE(platform::init_from_env(&error)) << error;
    for (const char* d : {"/var/config", "/var/run", "/var/log", "/tmp", "/dev"}) {
      platform::mkdir_p(d);
    }
    // The directories have to exist by now, since opening an ofstream creates none.
    write("/var/config/general_conf", "log_level=5\n");
    logger_reset_for_tests();
  }
  ~Root() {
    const char* keep = ::getenv("SMSGW_KEEP");
    // FTW_DEPTH visits a directory after its contents, so it is empty when removed; FTW_PHYS
    // removes symbolic links without following them.
    if (!root_.empty() && (keep == nullptr || std::strcmp(keep, "1") != 0)) {
      ::nftw(root_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
  }
  void write(const std::string& logical, const std::string& content) const {
    std::ofstream out(platform::real_path(logical), std::ios::binary | std::ios::trunc);
    out << content;
  }
  void remove(const std::string& logical) const { platform::unlink(logical); }
  // Gives an empty string while the log doesn't exist.
  std::string syslog() const {
    std::ifstream in(platform::real_path("/var/log/messages"), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Overlapping matches count too: "aa" is found twice in "aaa".
  size_t count(const std::string& needle) const {
    const std::string log = syslog();
    size_t n = 0;
    for (size_t p = log.find(needle); p != std::string::npos; p = log.find(needle, p + 1)) ++n;
    return n;
  }

 private:
  std::string root_;
};

// A modem on a pseudo-terminal: mdmlink's side (the slave, raw, reads return at
// once) becomes the channel's descriptor; a thread reads every command ended
// by "\r" and writes the scripted answer in one piece.
class FakeModem {
 public:
  // answer(command, how many times this command was seen before) -> reply.
  using Script = std::function<std::string(const std::string&, int)>;

  explicit FakeModem(AtChannel& channel, Script script = nullptr) : channel_(channel), script_(std::move(script)) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    ::grantpt(master_);
    ::unlockpt(master_);
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave_, 0);
    // Without raw mode the terminal would echo the modem's replies back to it as commands and turn
    // their carriage returns into newlines.
    struct termios tio;
    ::tcgetattr(slave_, &tio);
    ::cfmakeraw(&tio);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::tcsetattr(slave_, TCSANOW, &tio);
    channel_.set_fd(slave_);
    // Started last, once the descriptors are open and the members declared after thread_ are
    // constructed.
    thread_ = std::thread([this] { run(); });
  }
  ~FakeModem() {
    stop_ = true;
    // The thread uses master_, so it must end before the descriptors are closed; an idle one
    // notices stop_ within its 20 ms poll.
    thread_.join();
    ::close(slave_);
    ::close(master_);
    channel_.set_fd(-1);
  }

  // Unsolicited text from the modem.
  void inject(const std::string& text) { write_all(text); }
  // Returns a copy, so callers can iterate while the thread appends.
  std::vector<std::string> commands() {
    std::lock_guard<std::mutex> lock(mu_);
    return commands_;
  }
  // Commands seen that start with prefix.
  std::vector<std::string> commands_starting(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& c : commands()) {
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    }
    return out;
  }
  int count(const std::string& command) {
    int n = 0;
    for (const auto& c : commands()) n += (c == command);
    return n;
  }

 private:
  void write_all(const std::string& text) {
    size_t done = 0;
    // A write may take only part of the text, so the rest is sent from where it stopped.
    while (done < text.size()) {
      ssize_t n = ::write(master_, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  void run() {
    std::string pending;
    while (!stop_) {
      struct pollfd p = {master_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      pending.append(buf, static_cast<size_t>(n));
      // One read may hold several commands or part of one: "AT\rAT+C" yields "AT" and keeps "AT+C"
      // for the next read.
      for (size_t cr; (cr = pending.find('\r')) != std::string::npos;) {
        std::string command = pending.substr(0, cr);
        pending.erase(0, cr + 1);
        int seen = 0;
        {
          std::lock_guard<std::mutex> lock(mu_);
          // Counted before the command is added, so its first occurrence gives 0.
          for (const auto& c : commands_) seen += (c == command);
          commands_.push_back(command);
        }
        // Runs with the mutex released, so a script may itself call commands() or count(). An
        // empty reply plays a silent modem.
        std::string reply = script_ ? script_(command, seen) : std::string("\r\nOK\r\n");
        if (!reply.empty()) write_all(reply);
      }
    }
  }

  AtChannel& channel_;
  Script script_;
  int master_ = -1;
  int slave_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> commands_;
};

// Stands in for msgcore's socket at /var/run/UNIXSOCKET and points the modem
// process's server channel at it.
class ServerSink {
 public:
  explicit ServerSink(ServerLink& link) : link_(link) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const std::string real = platform::real_path("/var/run/UNIXSOCKET");
    // The address starts zeroed and its last byte is never copied over, so the path stays
    // terminated.
    std::strncpy(addr.sun_path, real.c_str(), sizeof addr.sun_path - 1);
    ::unlink(real.c_str());
    // bind fails on an existing path, hence the unlink before it; the socket is bound before the
    // link is started towards it.
    EXPECT_EQ(::bind(fd_, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr), 0);
    link_.start_unix_domain("/var/run/UNIXSOCKET");
  }
  ~ServerSink() {
    ::close(fd_);
    link_.close();
  }
  // Every datagram that has arrived (waits briefly for the first).
  std::vector<std::string> take(int first_wait_ms = 200) {
    std::vector<std::string> out;
    int wait = first_wait_ms;
    for (;;) {
      struct pollfd p = {fd_, POLLIN, 0};
      if (::poll(&p, 1, wait) <= 0) return out;
      char buf[8192];
      // Each recv takes one whole datagram, cut at 8192 bytes; an empty one is kept as an empty
      // string.
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n < 0) return out;
      out.emplace_back(buf, static_cast<size_t>(n));
      // After the first datagram, 50 ms of quiet ends the collection.
      wait = 50;
    }
  }

 private:
  ServerLink& link_;
  int fd_ = -1;
};

// Sandbox, fake clock, a fresh modem process, modem and server socket for one test.
class ReceptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    p_ = std::make_unique<MdmProcess>();
    std::snprintf(p_->global_ttySX, sizeof p_->global_ttySX, "%s", "/dev/ttyS0");
    mdm_set_log_device(p_->global_ttySX);
    clock_.real_poll_ms = 2000;  // the scripted modem answers well within this
    platform::set_clock(&clock_);
  }
  void TearDown() override {
    // Joins the modem thread and detaches the channel while the process still exists.
    modem_.reset();
    sink_.reset();
    p_.reset();
    // Comes after the process is gone, and before clock_ itself is destroyed, so no pointer to it
    // remains.
    platform::set_clock(nullptr);
  }
  FakeModem& modem(FakeModem::Script script = nullptr) {
    modem_ = std::make_unique<FakeModem>(p_->channel, std::move(script));
    return *modem_;
  }
  ServerSink& sink() {
    // Created on first use; later calls return the same socket with whatever is still queued.
    if (!sink_) sink_ = std::make_unique<ServerSink>(p_->server);
    return *sink_;
  }
  MdmProcess& p() { return *p_; }
  Reception& reception() { return p_->reception; }

  // Declared first, so it is built before the other members and removed after them.
  Root root_;
  std::unique_ptr<MdmProcess> p_;
  platform::FakeClock clock_;
  std::unique_ptr<FakeModem> modem_;
  std::unique_ptr<ServerSink> sink_;
};

}  // namespace recvtest
