// Shared pieces of the send-queue unit tests: a sandbox root, a stand-in for
// the server's report socket, job-file writing and a clean queue per test.
#pragma once

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/platform.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/mdmlink.h"
#include "tests/common/sandbox_root.h"
#include "tests/support/job_file_bytes.h"

namespace sendtest {

// Receives what the modem process reports on /var/run/UNIXSOCKET.
class ReportSink {
 public:
  ReportSink(const testroot::SandboxRoot& root, ServerLink& link) : link_(link) {
    const std::string real = root.path("/var/run/UNIXSOCKET");
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, real.c_str(), sizeof addr.sun_path - 1);
    ::unlink(real.c_str());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr), 0);
    struct timeval tv {0, 20000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    link_.start_unix_domain("/var/run/UNIXSOCKET");
  }
  ~ReportSink() {
    link_.close();
    ::close(fd_);
  }
  // Everything reported since the last call.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    char buf[512];
    for (;;) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n < 0) break;
      out.emplace_back(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  ServerLink& link_;
  int fd_ = -1;
};

using testsupport::job_bytes;

inline std::vector<sendqueue_node*> queue_nodes(const SendQueue& queue) {
  std::vector<sendqueue_node*> out;
  for (sendqueue_node* n = queue.sendqueue_front; n; n = n->next) out.push_back(n);
  return out;
}

// A zeroed, cleared node owned by the caller (free with free_node).
inline sendqueue_node* new_node() {
  auto* node = static_cast<sendqueue_node*>(std::calloc(1, sizeof(sendqueue_node)));
  sendqueue_node_clear(node);
  return node;
}
inline void free_node(sendqueue_node* node) {
  std::free(node->sms_text);
  std::free(node);
}
inline void set_text(sendqueue_node* node, const std::string& text) {
  std::free(node->sms_text);
  node->sms_text = static_cast<char*>(std::calloc(text.size() + 1, 1));
  std::memcpy(node->sms_text, text.data(), text.size());
  node->sms_len = static_cast<int>(text.size());
}

// Sandbox root and a fresh modem process, its modem enabled, for each test.
class SendQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    p_.modem.modem_enabled = 1;
    mdm_set_log_device("/dev/ttyS0");
  }
  MdmProcess& p() { return p_; }
  SendQueue& queue() { return p_.queue; }
  Modem& modem() { return p_.modem; }
  std::vector<sendqueue_node*> queue_nodes() { return sendtest::queue_nodes(p_.queue); }
  void write_job(const std::string& logical, int count, int enctype, const std::string& text,
                 const std::vector<std::string>& numbers) {
    root_.write(logical, job_bytes(count, enctype, text, numbers));
  }

  testroot::SandboxRoot root_;
  MdmProcess p_;
  ReportSink reports_{root_, p_.server};
};

}  // namespace sendtest
