// Test fixture of the modem process's unit tests: a fresh sandbox root, the
// scripted modem on a pseudo-terminal, the fake clock that pumps it, a local
// socket standing in for the server, and a fresh modem process (`p()`) whose
// channel is the code's end of the line.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>

#include "common/logging.h"
#include "common/platform.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/mdmlink.h"
#include "tests/mdmlink/fake_modem_line.h"
#include "tests/support/harness.h"

namespace fake {

class MdmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The harness's sandbox: a fresh root and port and key offsets that no
    // other test of any process holds.
    box_ = std::make_unique<harness::Sandbox>(1.0);
    box_->apply_to_this_process();
    root_ = box_->root();
    platform::mkdir_p("/var/run");
    platform::mkdir_p("/var/config");
    platform::mkdir_p("/var/log");
    platform::mkdir_p("/dev");
    platform::mkdir_p("/tmp");
    write("/var/config/general_conf", "log_level=5\n");
    logger_reset_for_tests();
    platform::set_clock(&clock_);
    platform::open_syslog("modem", 0, 0);

    p_ = std::make_unique<MdmProcess>();
    std::snprintf(p_->global_ttySX, sizeof p_->global_ttySX, "%s", "/dev/ttyS0");
    mdm_set_log_device(p_->global_ttySX);
    p_->channel.set_fd(line_.fd());
    p_->modem.modem_status_segment = status_;
    status_[0] = '0';

    // The server's end of the report socket.
    server_ = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::string path = platform::real_path("/var/run/UNIXSOCKET");
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(server_, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr), 0);
    p_->server.start_unix_domain("/var/run/UNIXSOCKET");
  }

  void TearDown() override {
    p_->server.close();
    if (p_->commfd >= 0) ::close(p_->commfd);
    p_.reset();
    if (server_ >= 0) ::close(server_);
    platform::set_clock(nullptr);
    box_.reset();
  }

  MdmProcess& p() { return *p_; }
  Modem& modem() { return p_->modem; }

  void write(const std::string& logical, const std::string& content) {
    std::ofstream(platform::real_path(logical), std::ios::binary) << content;
  }
  std::string read(const std::string& logical) {
    std::ifstream in(platform::real_path(logical), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string& logical) { return platform::exists(logical); }
  std::string syslog() { return read("/var/log/messages"); }
  size_t syslog_count(const std::string& needle) {
    std::string text = syslog();
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
      ++n;
    }
    return n;
  }

  // Datagrams the process sent to the server, in order (non-blocking).
  std::vector<std::string> reports() {
    std::vector<std::string> out;
    char buf[6000];
    for (;;) {
      ssize_t n = ::recv(server_, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0) break;
      out.emplace_back(buf, static_cast<size_t>(n));
    }
    return out;
  }

  // Index of the first command equal to `command` at or after `from`, or -1.
  int index_of(const std::string& command, size_t from = 0) {
    const auto& c = line_.commands();
    for (size_t i = from; i < c.size(); ++i) {
      if (c[i] == command) return static_cast<int>(i);
    }
    return -1;
  }

  std::unique_ptr<harness::Sandbox> box_;
  std::unique_ptr<MdmProcess> p_;
  std::string root_;
  ModemLine line_;
  LineClock clock_{&line_};
  char status_[8] = {};
  int server_ = -1;
};

}  // namespace fake
