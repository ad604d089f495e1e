// Load test: msgcore with the real mdmlink on the simulated modem, in a fresh
// sandbox, takes a burst of API send requests and, at the same time, random
// datagrams on every port of both programs (loopback and the sandbox's local
// sockets only). Prints whether both processes stayed up, how many requests
// were answered, the round trip of a cheap command while the burst lasts
// (median, p99, max) and the resident memory of both before and after.
//
//   load_test [--requests N] [--datagrams N] [--scale S] [--settle SECONDS]
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/harness.h"

namespace {

using harness::Sandbox;
using Clock = std::chrono::steady_clock;

struct Options {
  int requests = 10000;
  int datagrams = 100000;
  double scale = 50;
  double settle = 20;  // real seconds after the burst before the second reading
};

long rss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string l; std::getline(in, l);)
    if (l.compare(0, 6, "VmRSS:") == 0) return std::atol(l.c_str() + 6);
  return -1;
}

pid_t mdmlink_pid(const Sandbox& box) {
  std::string t = box.read_file("/var/run/mdmlink_pid_file");
  uint16_t pid = 0;
  if (t.size() >= 20) std::memcpy(&pid, t.data() + 16, 2);
  return pid;
}

std::string request_text(int id) {
  const std::string text = "load " + std::to_string(id);
  const std::string number = "5553" + std::to_string(100000 + id) + "^|^";
  return "load)|(0)|(" + std::to_string(text.size()) + ")|(" + text + ")|(NUMBER:" +
         std::to_string(number.size()) + ":" + number + ")|(NAME:0:)|(GROUP:0:";
}

// Every request as a length datagram and a command from one socket; the
// replies are counted by the caller.
void send_requests(harness::UdpPeer& peer, int count) {
  for (int id = 1; id <= count; ++id) {
    const std::string command = "send-sms api /tmp/loadreq-" + std::to_string(id) + "-0-2";
    peer.send_to(20205, std::to_string(command.size()));
    peer.send_to(20205, command);
  }
}

int count_replies(harness::UdpPeer& peer, int expected, int* stored) {
  int replies = 0;
  std::string reply;
  while (replies < expected && peer.receive(&reply, 10)) {
    ++replies;
    if (reply == "OK") ++*stored;
  }
  return replies;
}

// Random bytes of random length to the command port, the http-client report
// port, mdmlink's command port and the server's report socket, in turn.
void flood(const Sandbox& box, int count) {
  harness::UdpPeer udp(box);
  int unix_fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un report{};
  report.sun_family = AF_UNIX;
  std::strncpy(report.sun_path, box.path("/var/run/UNIXSOCKET").c_str(), sizeof report.sun_path - 1);
  std::mt19937 rng(17);
  std::string data;
  const int ports[] = {20205, 20207, 40403};
  for (int i = 0; i < count; ++i) {
    data.resize(rng() % 600);
    for (char& c : data) c = static_cast<char>(rng());
    if (i % 4 == 3) {
      ::sendto(unix_fd, data.data(), data.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&report),
               sizeof report);
    } else {
      udp.send_to(ports[i % 4], data);
    }
  }
  ::close(unix_fd);
}

// Round trips of a cheap command (one the dispatcher answers at once) until stop.
std::vector<double> probe(const Sandbox& box, const std::atomic<bool>& stop, int* unanswered) {
  std::vector<double> ms;
  harness::UdpPeer peer(box);
  const std::string command = "LOADPROBE";
  while (!stop) {
    auto t0 = Clock::now();
    std::string reply;
    bool ok = peer.send_to(20205, std::to_string(command.size())) && peer.send_to(20205, command) &&
              peer.receive(&reply, 5);
    if (ok) ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    else ++*unanswered;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ms;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

int run(const Options& o) {
  Sandbox box(o.scale);
  harness::Simulator sim(box);
  harness::start_standins(box);
  std::string stat(4, '\0');
  for (uint32_t id = 1; id <= static_cast<uint32_t>(o.requests); ++id) {
    stat.append(reinterpret_cast<const char*>(&id), 4);
    stat.append(68, '\0');
  }
  box.write_file("/var/config/api_stat.st", stat);
  box.write_file("/var/config/mdm0_initstrings", "status=enable\n");
  for (int id = 1; id <= o.requests; ++id)
    box.write_file("/tmp/loadreq-" + std::to_string(id) + "-0-2", request_text(id));
  pid_t server = box.start({"/bin/msgcore"}, "msgcore");
  // Ready once a request is handed on (an empty reply) rather than stored.
  bool ready = Sandbox::wait_for([&] {
    harness::UdpPeer peer(box);
    std::string reply = "-";
    const std::string probe = "send-sms /tmp/probe";
    return peer.send_to(20205, std::to_string(probe.size())) && peer.send_to(20205, probe) &&
           peer.receive(&reply, 2) && reply.empty();
  }, 60);
  const pid_t mdm = mdmlink_pid(box);
  std::printf("load: ready %s, msgcore pid %d, mdmlink pid %d\n", ready ? "yes" : "no", server, mdm);
  const long server_before = rss_kb(server), mdm_before = rss_kb(mdm);

  std::atomic<bool> stop{false};
  int unanswered = 0, stored = 0, replies = 0;
  std::vector<double> ms;
  auto t0 = Clock::now();
  std::thread prober([&] { ms = probe(box, stop, &unanswered); });
  harness::UdpPeer requester(box);
  std::thread replies_counter([&] { replies = count_replies(requester, o.requests, &stored); });
  std::thread flooder([&] { flood(box, o.datagrams); });
  send_requests(requester, o.requests);
  flooder.join();
  const double burst_s = std::chrono::duration<double>(Clock::now() - t0).count();
  replies_counter.join();
  stop = true;
  prober.join();
  std::this_thread::sleep_for(std::chrono::duration<double>(o.settle));

  const bool server_up = box.running(server), mdm_up = ::kill(mdm, 0) == 0 && mdmlink_pid(box) == mdm;
  std::printf("load: %d requests and %d random datagrams sent in %.1f s\n", o.requests, o.datagrams, burst_s);
  const std::string sent = sim.command("sent");
  const long sent_count = sent.empty() ? 0 : std::count(sent.begin(), sent.end(), '\n') + 1;
  std::printf("load: requests answered %d (stored %d), messages sent so far %ld\n", replies, stored, sent_count);
  std::printf("load: cheap command round trip: %zu answered, %d unanswered, median %.2f ms, p99 %.2f ms, max %.2f ms\n",
              ms.size(), unanswered, percentile(ms, 0.5), percentile(ms, 0.99), percentile(ms, 1.0));
  std::printf("load: RSS msgcore %ld kB -> %ld kB, mdmlink %ld kB -> %ld kB\n", server_before, rss_kb(server),
              mdm_before, rss_kb(mdm));
  std::printf("load: msgcore %s, mdmlink %s\n", server_up ? "up" : "DOWN", mdm_up ? "up (same process)" : "restarted or DOWN");
  return server_up && mdm_up ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    double v = std::atof(argv[i + 1]);
    if (k == "--requests") o.requests = static_cast<int>(v);
    else if (k == "--datagrams") o.datagrams = static_cast<int>(v);
    else if (k == "--scale") o.scale = v;
    else if (k == "--settle") o.settle = v;
    else {
      std::cerr << "usage: load_test [--requests N] [--datagrams N] [--scale S] [--settle SECONDS]\n";
      return 2;
    }
  }
  return run(o);
}
