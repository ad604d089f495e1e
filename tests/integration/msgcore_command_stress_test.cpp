// The command socket under a flood of well-formed and malformed datagrams from
// several senders: afterwards the server still answers correctly, idles, and
// has not grown in memory.
#include <poll.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

#include "tests/integration/msgcore_support.h"

namespace msgcore_test {
namespace {

using harness::Sandbox;
using harness::UdpPeer;

class CommandStressTest : public ServerFixture {};

// Allowed growth of the server's resident memory over the flood. Under
// AddressSanitizer freed memory sits in its quarantine for a while, so the
// bound is looser there (leaks proper are LeakSanitizer's to find).
#if defined(__SANITIZE_ADDRESS__)
constexpr long kAllowedGrowthKb = 64 * 1024;
#else
constexpr long kAllowedGrowthKb = 4096;
#endif

// One sender's flood: a fixed mix of exchanges and junk, replies read as they come.
void flood(UdpPeer& peer, unsigned seed, int datagrams, std::atomic<int>* replies) {
  std::mt19937 rng(seed);
  auto drain = [&] {
    std::string r;
    while (peer.receive(&r, 0)) ++*replies;
  };
  for (int i = 0, round = 0; i < datagrams; ++round) {
    switch (rng() % 9) {
      case 0:  // a well-formed exchange
        peer.send_to(20205, "7");
        peer.send_to(20205, "nospace");
        i += 2;
        break;
      case 1:
        peer.send_to(20205, "11");
        peer.send_to(20205, "get-sms x y");
        i += 2;
        break;
      case 2:  // empty
        peer.send_to(20205, "");
        ++i;
        break;
      case 3:  // a length without its command, or too many digits
        peer.send_to(20205, rng() % 2 ? "5" : "1234567");
        ++i;
        break;
      case 4:  // shorter than announced
        peer.send_to(20205, "99999");
        peer.send_to(20205, std::string(1 + rng() % 3000, 'z'));
        i += 2;
        break;
      case 5:  // random bytes, NULs included
      case 6: {
        std::string junk(rng() % 700, '\0');
        for (char& c : junk) c = static_cast<char>(rng());
        peer.send_to(20205, junk);
        ++i;
        break;
      }
      case 7:  // a large datagram
        peer.send_to(20205, std::string(20000 + rng() % 40000, 'L'));
        ++i;
        break;
      default:  // a refused dial-out
        peer.send_to(20205, "14");
        peer.send_to(20205, "DialoutRequest");
        i += 2;
        break;
    }
    // Paced so that most datagrams reach the server rather than a full buffer.
    if (round % 8 == 7) {
      drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  drain();
}

TEST_F(CommandStressTest, ManySendersManyDatagrams) {
  start_server();
  for (int i = 0; i < 200; ++i) ASSERT_EQ(ask("nospace"), "Invalid String to Parse");
  long rss_before = vm_rss_kb(server_);
  ASSERT_GT(rss_before, 0);

  constexpr int kSenders = 4, kDatagrams = 2500;
  std::atomic<int> replies{0};
  auto t0 = std::chrono::steady_clock::now();
  // The flood's sockets stay open to the end: a later exchange must not get a
  // port whose half-finished exchange the server still remembers.
  std::vector<std::unique_ptr<UdpPeer>> peers;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    peers.push_back(std::make_unique<UdpPeer>(box_));
    senders.emplace_back(flood, std::ref(*peers.back()), 1234u + s, kDatagrams, &replies);
  }
  for (auto& t : senders) t.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("flood: %d datagrams from %d senders in %.2f s, %d replies\n", kSenders * kDatagrams,
              kSenders, seconds, replies.load());
  EXPECT_GT(replies.load(), 0);

  // Still answering, correctly.
  ASSERT_TRUE(Sandbox::wait_for([&] { return ask("nospace") == "Invalid String to Parse"; }, 20));
  EXPECT_EQ(ask("DialoutRequest"), "ERROR:device name missing");
  EXPECT_EQ(ask("DialoutRequest /dev/ttyS0123456789"), "ERROR:device name too long");
  for (int i = 0; i < 200; ++i) ASSERT_EQ(ask("nospace"), "Invalid String to Parse");
  long rss_after = vm_rss_kb(server_);
  std::printf("VmRSS: %ld kB before, %ld kB after\n", rss_before, rss_after);
  EXPECT_LT(rss_after, rss_before + kAllowedGrowthKb) << "the server grew in memory";

  // And idle again.
  double before = cpu_seconds(server_);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_LT(cpu_seconds(server_) - before, 0.3);
  EXPECT_TRUE(box_.running(server_));
}

}  // namespace
}  // namespace msgcore_test
