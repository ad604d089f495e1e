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
#include "mdmlink/send/send_queue.h"
#include "mdmlink/server/server_channel.h"
#include "mdmlink/modem/state.h"
#include "tests/common/sandbox_root.h"
#include "tests/support/job_file_bytes.h"

namespace sendtest {

// Receives what the modem process reports on /var/run/UNIXSOCKET.
class ReportSink {
 public:
  explicit ReportSink(const testroot::SandboxRoot& root) {
    const std::string real = root.path("/var/run/UNIXSOCKET");
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, real.c_str(), sizeof addr.sun_path - 1);
    ::unlink(real.c_str());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr), 0);
    struct timeval tv {0, 20000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    g_mdm.server_sockfd = start_unix_domain("/var/run/UNIXSOCKET");
  }
  ~ReportSink() {
    if (g_mdm.server_sockfd >= 0) ::close(g_mdm.server_sockfd);
    g_mdm.server_sockfd = -1;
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
  int fd_ = -1;
};

using testsupport::job_bytes;

// Frees the queue's nodes without touching job files or the list.
inline void drop_queue() {
  for (sendqueue_node* n = g_mdm.sendqueue_front; n;) {
    sendqueue_node* next = n->next;
    std::free(n->sms_text);
    std::free(n);
    n = next;
  }
  g_mdm.sendqueue_front = g_mdm.sendqueue_rear = nullptr;
}

inline std::vector<sendqueue_node*> queue_nodes() {
  std::vector<sendqueue_node*> out;
  for (sendqueue_node* n = g_mdm.sendqueue_front; n; n = n->next) out.push_back(n);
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

// Sandbox root and a clean queue state for each test.
class SendQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drop_queue();
    g_mdm.recipients_done = 0;
    g_mdm.pdu_ref_counter = 4;
    g_mdm.pdu_mode_status_config = 0;
    g_mdm.pdu_combine_send = 0;
    g_mdm.modem_pdu_mode = 0;
    g_mdm.modem_enabled = 1;
    std::strcpy(g_mdm.global_ttySX, "/dev/ttyS0");
  }
  void TearDown() override {
    drop_queue();
    sendqueue_set_ops(nullptr);
  }
  void write_job(const std::string& logical, int count, int enctype, const std::string& text,
                 const std::vector<std::string>& numbers) {
    root_.write(logical, job_bytes(count, enctype, text, numbers));
  }

  testroot::SandboxRoot root_;
  ReportSink reports_{root_};
};

}  // namespace sendtest
