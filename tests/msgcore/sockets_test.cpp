// Command ports, send_cmd_to_mdmlink and the inbox and outbox hand-overs.
#include "msgcore/core/sockets.h"

#include <poll.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "common/logging.h"
#include "common/platform.h"
#include "msgcore/core/state.h"
#include "tests/support/harness.h"

namespace {

class SocketsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.apply_to_this_process();
    logger_reset_for_tests();
    // With the fake clock, waits in the code under test take no real time and can be measured
    // exactly.
    platform::set_clock(&clock_);
    g_srv = ServerState{};
  }
  void TearDown() override {
    close_server_sockets();
    // The clock is a member of this fixture, so the global pointer must be cleared before the
    // fixture is destroyed.
    platform::set_clock(nullptr);
  }
  // The two-second limit turns a datagram that never comes into a failed comparison instead of a
  // hanging test.
  std::string receive(int fd) {
    struct pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) != 1) return "(nothing)";
    char buf[1024];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    return n < 0 ? "(error)" : std::string(buf, static_cast<size_t>(n));
  }

  harness::Sandbox box_;
  platform::FakeClock clock_;
};

// Modems 1 to 7 map to 40403 to 40409, but modem 8 has 40411, so the port can't be computed as
// 40402 + n. A 0 means that the number has no port.
TEST_F(SocketsTest, CommandPortTable) {
  const int ports[] = {0, 40403, 40404, 40405, 40406, 40407, 40408, 40409, 40411, 0};
  for (int n = 0; n <= 9; ++n) EXPECT_EQ(mdmlink_command_port(n), ports[n]) << n;
  EXPECT_EQ(mdmlink_command_port(-1), 0);
}

// Modem 2 listens on 40404. A short command is padded with zeros to 100 bytes, and the two seconds
// pass on the fake clock.
TEST_F(SocketsTest, CommandToMdmlinkIsA100ByteDatagramAfterTwoSeconds) {
  int listener = create_udp_socket_bound(40404);
  ASSERT_GE(listener, 0);
  double before = clock_.now();
  EXPECT_STREQ(send_cmd_to_mdmlink("cmd reset_modem", 2), "SUCCESS");
  EXPECT_DOUBLE_EQ(clock_.now() - before, 2.0);
  std::string got = receive(listener);
  ASSERT_EQ(got.size(), 100u);
  EXPECT_STREQ(got.c_str(), "cmd reset_modem");
  // At most 99 characters go out; the last byte stays zero.
  std::string long_command(150, 'x');
  send_cmd_to_mdmlink(long_command.c_str(), 2);
  got = receive(listener);
  ASSERT_EQ(got.size(), 100u);
  EXPECT_EQ(got.substr(0, 99), std::string(99, 'x'));
  EXPECT_EQ(got[99], '\0');
  ::close(listener);
}

// The numbers lie at both edges of the table and well outside it. The unchanged clock shows that
// the refusal comes before the two-second wait.
TEST_F(SocketsTest, CommandToAModemWithoutPortIsRefusedAtOnce) {
  for (int n : {0, 9, -3, 100}) {
    double before = clock_.now();
    EXPECT_STREQ(send_cmd_to_mdmlink("cmd reset_modem", n), "ERROR") << n;
    EXPECT_EQ(clock_.now(), before) << n;
  }
}

TEST_F(SocketsTest, ServerSocketsAndTheirPeers) {
  int outbox = create_local_socket(kOutboxWriterPath);
  int inbox = create_local_socket(kInboxWriterPath);
  ASSERT_GE(outbox, 0);
  ASSERT_GE(inbox, 0);
  ASSERT_TRUE(create_server_sockets());
  EXPECT_TRUE(box_.exists(kReadSockPath));
  EXPECT_TRUE(box_.exists(kSqlSockPath));
  EXPECT_TRUE(box_.exists(kInboxSockPath));

  // Lengths include the closing zero byte: 17 characters make 18 bytes here.
  EXPECT_EQ(outbox_hand_over("/var/tmp/rec1"), static_cast<long>(sizeof "add /var/tmp/rec1"));
  EXPECT_EQ(receive(outbox), std::string("add /var/tmp/rec1", sizeof "add /var/tmp/rec1"));

  // A message goes out as two datagrams: a header of two 32-bit integers, 1 and the length, then
  // the text. The length counts the zero byte, so these 12 characters are announced as 13.
  EXPECT_GT(inbox_forward("SMSG0^|^x^|^"), 0);
  std::string header = receive(inbox);
  ASSERT_EQ(header.size(), 8u);
  int32_t h[2];
  std::memcpy(h, header.data(), 8);
  EXPECT_EQ(h[0], 1);
  EXPECT_EQ(h[1], static_cast<int32_t>(sizeof "SMSG0^|^x^|^"));
  EXPECT_EQ(receive(inbox), std::string("SMSG0^|^x^|^", sizeof "SMSG0^|^x^|^"));

  // A value needs no second datagram: the header carries 4 and, in place of the length, the value
  // itself.
  EXPECT_EQ(inbox_send_value(1), 8);
  header = receive(inbox);
  ASSERT_EQ(header.size(), 8u);
  std::memcpy(h, header.data(), 8);
  EXPECT_EQ(h[0], 4);
  EXPECT_EQ(h[1], 1);
  ::close(outbox);
  ::close(inbox);
}

// No writer has bound its path here, so both hand-overs must report -1 to their caller.
TEST_F(SocketsTest, InboxForwardWithoutWriterSendsNothing) {
  ASSERT_TRUE(create_server_sockets());
  EXPECT_EQ(inbox_forward("SMSG0^|^x^|^"), -1);
  EXPECT_EQ(outbox_hand_over("/var/tmp/rec1"), -1);
}

TEST_F(SocketsTest, LocalSocketThatCannotBeBoundFails) {
  // A regular file stands where the socket's directory would have to be, so the bind can't
  // succeed.
  box_.write_file("/var/run/plainfile", "");
  EXPECT_EQ(create_local_socket("/var/run/plainfile/sock"), -1);
}

// The first server still holds the port, so the second bind has to fail rather than share it.
TEST_F(SocketsTest, SecondServerCannotTakeTheCommandPort) {
  ASSERT_TRUE(create_server_sockets());
  EXPECT_EQ(create_udp_socket_bound(kGuiHandlerPort), -1);
}

}  // namespace
