// Running msgcore in a sandbox for integration tests.
//
// The test executable doubles as a stand-in mdmlink: when it is started as
// "/bin/mdmlink <device>" (the sandbox's /bin/mdmlink links to it), it writes
// its pid record, reports "P_JB" once /var/run/fake_mdmlink_go exists, records
// its start in /var/run/fake_mdmlink_starts and runs until SIGTERM (status 0;
// SIGTERM is ignored while /var/run/fake_mdmlink_stubborn exists; with
// /var/run/fake_mdmlink_slow it writes its pid record two seconds late).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/platform.h"
#include "tests/support/harness.h"

namespace msgcore_test {

inline std::vector<std::string> own_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::string cur;
  for (char c : raw) {
    if (c == '\0') {
      args.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  return args;
}

inline volatile sig_atomic_t g_fake_stop = 0;

[[noreturn]] inline void run_fake_mdmlink(const std::string& device) {
  platform::init_or_exit("mdmlink");
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = [](int) { g_fake_stop = 1; };
  // A stubborn one (for tests of waits on it) ignores SIGTERM.
  if (platform::exists("/var/run/fake_mdmlink_stubborn")) sa.sa_handler = SIG_IGN;
  sigaction(SIGTERM, &sa, nullptr);
  // A slow one (for tests of a server that dies before its child is up)
  // records its start, then waits two seconds before it writes its pid record.
  const bool slow = platform::exists("/var/run/fake_mdmlink_slow");
  auto record_start = [&device] {
    if (FILE* f = std::fopen(platform::real_path("/var/run/fake_mdmlink_starts").c_str(), "a")) {
      std::fprintf(f, "%d %s\n", static_cast<int>(getpid()), device.c_str());
      std::fclose(f);
    }
  };
  if (slow) {
    record_start();
    ::sleep(2);
  }
  struct Record {
    char device[16];
    uint16_t pid;
    uint16_t dialout;
  } r;
  std::memset(&r, 0, sizeof r);
  std::strncpy(r.device, device.c_str(), sizeof r.device - 1);
  r.pid = static_cast<uint16_t>(getpid());
  int fd = ::open(platform::real_path("/var/run/mdmlink_pid_file").c_str(), O_RDWR);
  if (fd >= 0) {
    ssize_t ignored = ::pwrite(fd, &r, sizeof r, 0);
    (void)ignored;
    ::close(fd);
  }
  if (!slow) record_start();
  bool reported = false;
  while (!g_fake_stop) {
    if (!reported && platform::exists("/var/run/fake_mdmlink_go")) {
      int s = ::socket(AF_UNIX, SOCK_DGRAM, 0);
      struct sockaddr_un a;
      std::memset(&a, 0, sizeof a);
      a.sun_family = AF_UNIX;
      std::string path = platform::real_path("/var/run/UNIXSOCKET");
      std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
      reported = ::sendto(s, "P_JB", 5, 0, reinterpret_cast<struct sockaddr*>(&a), sizeof a) == 5;
      ::close(s);
    }
    ::usleep(20000);
  }
  _exit(0);
}

// Runs before gtest's main in every test executable that includes this header.
inline const bool g_fake_mdmlink_checked = [] {
  std::vector<std::string> args = own_command_line();
  if (!args.empty() && args[0] == "/bin/mdmlink") run_fake_mdmlink(args.size() > 1 ? args[1] : "");
  return true;
}();

// One server in a fresh sandbox.
class ServerFixture : public ::testing::Test {
 protected:
  explicit ServerFixture(double scale = 20) : box_(scale) {}

  // fake: /bin/mdmlink is this executable's stand-in; else the real program.
  void start_server(bool fake_mdmlink = true, bool modem_enabled = true) {
    if (fake_mdmlink) {
      char self[4096];
      ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
      ASSERT_GT(n, 0);
      self[n] = '\0';
      ::unlink(box_.path("/bin/mdmlink").c_str());
      ASSERT_EQ(::symlink(self, box_.path("/bin/mdmlink").c_str()), 0);
    }
    box_.write_file("/var/config/general_conf", "log_level=5\n");
    box_.write_file("/var/config/mdm0_initstrings",
                    modem_enabled ? "status=enable\n" : "status=disable\n");
    // Each start of a server in this sandbox has its own log.
    log_name_ = starts_ == 0 ? "msgcore" : "msgcore-" + std::to_string(starts_ + 1);
    ++starts_;
    server_ = box_.start({"/bin/msgcore"}, log_name_);
    ASSERT_GT(server_, 0);
    ASSERT_TRUE(harness::Sandbox::wait_for(
        [&] { return log().find("start_waiting_on_select") != std::string::npos; }, 20))
        << log();
  }

  std::string log() const { return box_.log_of(log_name_); }
  size_t log_count(const std::string& needle) const {
    std::string s = log();
    size_t n = 0;
    for (size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1)) ++n;
    return n;
  }
  bool wait_log(const std::string& needle, double timeout, size_t count = 1) const {
    return harness::Sandbox::wait_for([&] { return log_count(needle) >= count; }, timeout);
  }

  // The stand-in's starts: one "<pid> <device>" line each.
  std::vector<std::string> fake_starts() const {
    std::vector<std::string> lines;
    std::istringstream in(box_.read_file("/var/run/fake_mdmlink_starts"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  bool wait_starts(size_t count, double timeout) const {
    return harness::Sandbox::wait_for([&] { return fake_starts().size() >= count; }, timeout);
  }

  struct Record {
    std::string device;
    int pid = 0;
    int dialout = 0;
  };
  Record pid_record() const {
    std::string t = box_.read_file("/var/run/mdmlink_pid_file");
    Record r;
    if (t.size() < 20) return r;
    r.device = std::string(t.c_str(), strnlen(t.c_str(), 16));
    uint16_t v[2];
    std::memcpy(v, t.data() + 16, 4);
    r.pid = v[0];
    r.dialout = v[1];
    return r;
  }

  // One command exchange: the length datagram, the command, the reply.
  bool exchange(harness::UdpPeer& peer, const std::string& command, std::string* reply,
                double timeout = 10) {
    if (!peer.send_to(20205, std::to_string(command.size()))) return false;
    if (!peer.send_to(20205, command)) return false;
    return peer.receive(reply, timeout);
  }
  std::string ask(const std::string& command) {
    harness::UdpPeer peer(box_);
    std::string reply = "(no reply)";
    exchange(peer, command, &reply);
    return reply;
  }

  // CPU time (user + system) of a process in seconds.
  static double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> f; ++i) {
      if (i == 14) utime = std::atol(f.c_str());
      if (i == 15) {
        stime = std::atol(f.c_str());
        break;
      }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  static long vm_rss_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string l; std::getline(in, l);) {
      if (l.compare(0, 6, "VmRSS:") == 0) return std::atol(l.c_str() + 6);
    }
    return -1;
  }

  harness::Sandbox box_;
  pid_t server_ = -1;
  int starts_ = 0;
  std::string log_name_ = "msgcore";
};

}  // namespace msgcore_test
