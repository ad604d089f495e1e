// JobsFixture with the peers of a send: the outbox writer, mdmlink's port
// and the http-client's port, an address book, and readers of the job file
// and the outbox record.
#pragma once

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "msgcore/addressbook/addressbook.h"
#include "msgcore/addressbook/groups.h"
#include "msgcore/core/sockets.h"
#include "msgcore/jobs/send_request.h"
#include "tests/msgcore/jobs_fixture.h"

namespace jobs_test {

// The -1 defaults survive when the file is too short for a header, so a missing job file can't
// pass for a job with no numbers.
struct JobFile {
  int count = -1, encoding = -1;
  std::string text;
  std::vector<std::string> numbers;
};

// The layout is three 32-bit integers (count, encoding, text length), then the text, then one
// 51-byte slot for each number, ended by a zero byte. With a 9-byte text the first slot starts at
// 21 and the second at 72.
inline JobFile read_job(const std::string& bytes) {
  JobFile j;
  if (bytes.size() < 12) return j;
  int32_t head[3];
  std::memcpy(head, bytes.data(), 12);
  j.count = head[0];
  j.encoding = head[1];
  j.text = bytes.substr(12, static_cast<size_t>(head[2]));
  // Slots are read to the end of the file rather than up to count, so a test can compare the two.
  // A last slot shorter than 51 bytes is ignored.
  for (size_t at = 12 + static_cast<size_t>(head[2]); at + 51 <= bytes.size(); at += 51)
    j.numbers.push_back(std::string(bytes.c_str() + at));
  return j;
}

struct Outbox {
  std::string recipients, text, user;
  int outcome = -1, encoding = -1;
  uint32_t job_id = 0;
};

// With n recipient bytes and t text bytes, the recipients start at 4, the outcome is at 4+n, the
// text starts at 20+n and the user at 24+n+t; a length precedes each string.
inline Outbox read_outbox(const std::string& b) {
  Outbox o;
  // A field beyond the end reads as 0. The copy through memcpy is needed because the strings leave
  // later fields at unaligned offsets.
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    if (b.size() >= at + 4) std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  size_t n = u32(0);
  o.recipients = b.substr(4, n);
  o.outcome = static_cast<int>(u32(4 + n));
  o.encoding = static_cast<int>(u32(8 + n));
  o.job_id = u32(12 + n);
  size_t t = u32(16 + n);
  o.text = b.substr(20 + n, t);
  o.user = b.substr(24 + n + t, u32(20 + n + t));
  return o;
}

class SendFixture : public JobsFixture {
 protected:
  void SetUp() override {
    JobsFixture::SetUp();
    addrbook_clear();
    g_addrbook.sort_by_number = 0;
    outbox_ = std::make_unique<harness::DatagramSink>(box_, kOutboxWriterPath);
    mdmlink_ = std::make_unique<harness::UdpPeer>(box_, 40403);
    http_client_ = std::make_unique<harness::UdpPeer>(box_, 20208);
    g_srv.lb_fd = create_udp_socket();
    g_srv.sql_sockfd = create_local_socket(kSqlSockPath);
    g_srv.mdmlink_fd = create_udp_socket();
    g_srv.dispatch_busy = 0;
  }
  void TearDown() override {
    close_server_sockets();
    addrbook_clear();
    g_addrbook.sort_by_number = 0;
    JobsFixture::TearDown();
  }
  // Contacts (name, number) and a group of some of them, in the order in force.
  void add_contact(const std::string& name, const std::string& number, const char* group = nullptr) {
    bool by_number = g_addrbook.sort_by_number != 0;
    // The book's key comes first, so the two arguments swap when it is sorted by number.
    index_node* node = addrbook_add_entry(by_number ? number : name, by_number ? name : number, "");
    ASSERT_NE(node, nullptr) << name;
    if (group == nullptr) return;
    if (group_find(group) == nullptr) {
      ASSERT_NE(group_add(group), nullptr);
    }
    ASSERT_EQ(group_add_member(group_find(group), addrbook_find_entry(node, by_number ? name : number)), 0);
  }
  // The request as the web interface or API sends it; returns what mdmlink got.
  std::string send(const std::string& command) {
    // The job is sent only if its file was created, so an empty result covers both a refusal and
    // half a second of silence.
    if (create_jobfile_to_mdmlink(command.c_str()) > 0) send_job_to_mdmlink_handler(command.c_str());
    std::string got;
    return mdmlink_->receive(&got, 0.5) ? got : "";
  }
  Outbox handed_over() {
    std::string datagram;
    if (!outbox_->receive(&datagram, 2)) return Outbox{};
    // The datagram is "add " plus the path and a zero byte; c_str() drops the zero and substr(4)
    // the command word.
    std::string path = std::string(datagram.c_str()).substr(4);
    return read_outbox(box_.read_file(path));
  }
  JobFile job() const { return read_job(box_.read_file(g_srv.filename_to_mdmlink)); }

  std::unique_ptr<harness::DatagramSink> outbox_;
  std::unique_ptr<harness::UdpPeer> mdmlink_;
  std::unique_ptr<harness::UdpPeer> http_client_;
};

}  // namespace jobs_test
