// The command-line client: the two-datagram command exchange, request files,
// the simulator's control socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/harness.h"

namespace {


TEST(Smsctl, CommandGoesAsLengthThenTextAndTheReplyIsPrinted) {
  harness::Sandbox box;
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(box.port(20205)));
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  box.write_file("/var/run/RESPONSE_FILE", "19^|^Ann^|^555^|^x^|^");
  pid_t pid = box.start({"/bin/smsctl", "cmd", "get-sms", "phone_book", "0^|^"}, "smsctl");

  char buf[600];
  sockaddr_in from{};
  socklen_t fl = sizeof from;
  ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, n), "23");
  n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
  EXPECT_EQ(std::string(buf, n), "get-sms phone_book 0^|^");
  std::string reply = "/var/run/RESPONSE_FILE";
  sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
  EXPECT_EQ(box.wait_exit(pid, 5), 0);
  EXPECT_EQ(box.log_of("smsctl"), "/var/run/RESPONSE_FILE\n19^|^Ann^|^555^|^x^|^\n");
  close(fd);
}

TEST(Smsctl, SendWritesTheTextFormOfARequest) {
  harness::Sandbox box;
  harness::UdpPeer server(box, 20205);
  pid_t pid = box.start({"/bin/smsctl", "--timeout", "1", "send", "--api", "17", "--priority", "3", "--group",
                         "staff", "5551234", "--", "Hello", "there"},
                        "smsctl");
  std::string len, text;
  ASSERT_TRUE(server.receive(&len, 5));
  ASSERT_TRUE(server.receive(&text, 5));
  ASSERT_EQ(text.compare(0, 18, "send-sms api /tmp/"), 0) << text;
  EXPECT_EQ(text.substr(text.size() - 7), "-17-0-3");
  std::string path = text.substr(13);
  EXPECT_EQ(std::count(path.begin(), path.end(), '-'), 3) << "only the job's numbers follow a \"-\"";
  EXPECT_EQ(box.read_file(path), "admin)|(0)|(11)|(Hello there)|(NUMBER:10:5551234^|^)|(NAME:0:)|(GROUP:8:staff^|^");
  EXPECT_EQ(box.wait_exit(pid, 5), 1);  // nobody answered
}

TEST(Smsctl, SimulatorRequests) {
  harness::Sandbox box;
  harness::Simulator sim(box);
  pid_t pid = box.start({"/bin/smsctl", "sim", "inject", "how=silent", "Hi"}, "smsctl");
  EXPECT_EQ(box.wait_exit(pid, 5), 0);
  EXPECT_EQ(box.log_of("smsctl"), "OK id=1\n");
  EXPECT_NE(sim.command("storage").find("SM 1 id=1"), std::string::npos);
}

}  // namespace
