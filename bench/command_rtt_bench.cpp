// Round trip of a cheap command on the command port (20205) of a real msgcore
// in a fresh sandbox, beside a trivial UDP echo process answering the same
// client the same way in the same run: p50 and p99 of each and their ratio,
// in each placement of the processes (below), and "ratio command_rtt_p50 VALUE"
// (echo p50 / command p50; "_one_cpu" and "_servers_apart" for the pinned ones).
//
//   command_rtt_bench [COMMAND [ROUNDS [EXCHANGES]]]
//
// A command exchange is the length datagram, the command datagram and the
// reply; an echo exchange is the command datagram and its echo. The two
// alternate exchange by exchange. The default command has no blank: the
// dispatcher refuses it at once ("Invalid String to Parse") without touching
// any file.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

using Clock = std::chrono::steady_clock;

int udp_socket() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int bound_port(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// The echo process: answers every datagram with itself.
pid_t start_echo(int* port) {
  const int fd = udp_socket();
  *port = bound_port(fd);
  const pid_t pid = ::fork();
  if (pid == 0) {
    char buf[2048];
    for (;;) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t got = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (got >= 0) ::sendto(fd, buf, static_cast<size_t>(got), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }
  ::close(fd);
  return pid;
}

// One exchange, with the length datagram first or not; microseconds, or a
// negative value when no reply came in 2 s.
double exchange(int fd, const sockaddr_in& to, const std::string& command, bool with_length) {
  const std::string length = std::to_string(command.size());
  char reply[2048];
  const auto start = Clock::now();
  if (with_length) ::sendto(fd, length.data(), length.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  ::sendto(fd, command.data(), command.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 2000) != 1 || ::recv(fd, reply, sizeof reply, 0) < 0) return -1;
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

struct Percentiles {
  double p50 = 0, p99 = 0;
};

Percentiles percentiles(std::vector<double> t) {
  Percentiles r;
  if (t.empty()) return r;
  std::sort(t.begin(), t.end());
  r.p50 = t[t.size() / 2];
  r.p99 = t[std::min(t.size() - 1, t.size() * 99 / 100)];
  return r;
}

// One round: echo and command exchanges alternate, so that the machine's load
// falls on both alike. Exchanges without a reply are counted in *lost.
void measure(int fd, const sockaddr_in& echo, const sockaddr_in& server, const std::string& command, int exchanges,
             Percentiles* e, Percentiles* c, int* lost) {
  std::vector<double> te, tc;
  for (int i = 0; i < exchanges; ++i) {
    for (auto [to, times] : {std::pair{&echo, &te}, std::pair{&server, &tc}}) {
      const double us = exchange(fd, *to, command, to == &server);
      if (us < 0) {
        ++*lost;
      } else {
        times->push_back(us);
      }
    }
  }
  *e = percentiles(te);
  *c = percentiles(tc);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Where the three processes may run. On a virtual machine with idle vCPUs,
// a free placement decides more than the server's work: a server the
// scheduler leaves on a halted vCPU pays for its wake-up on every exchange,
// and which of the two servers that is varies from run to run. Pinned, both
// servers share one placement: all three on one CPU (the appliance's single
// core), or the client on one CPU and both servers on another.
struct Placement {
  const char* name;
  const char* ratio_suffix;
  int client_cpu;  // -1: any allowed CPU
  int server_cpu;
};

void pin(pid_t pid, int cpu, const cpu_set_t& allowed) {
  cpu_set_t set;
  if (cpu < 0) {
    set = allowed;
  } else {
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
  }
  ::sched_setaffinity(pid, sizeof set, &set);
}

// The first two CPUs this process may use; -1 where there is none.
void two_cpus(const cpu_set_t& allowed, int* a, int* b) {
  *a = *b = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE && *b < 0; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    (*a < 0 ? *a : *b) = cpu;
  }
}

struct Figures {
  double cmd50, cmd99, echo50, echo99;
};

Figures measure_rounds(int fd, const sockaddr_in& echo, const sockaddr_in& server, const std::string& command,
                       int rounds, int exchanges, int* lost) {
  Percentiles e, c;
  int warm_up_lost = 0;
  measure(fd, echo, server, command, exchanges / 10, &e, &c, &warm_up_lost);
  std::vector<double> cmd50, cmd99, echo50, echo99;
  for (int r = 0; r < rounds; ++r) {
    measure(fd, echo, server, command, exchanges, &e, &c, lost);
    echo50.push_back(e.p50);
    echo99.push_back(e.p99);
    cmd50.push_back(c.p50);
    cmd99.push_back(c.p99);
  }
  return {median(cmd50), median(cmd99), median(echo50), median(echo99)};
}

void print_figures(const Placement& p, const Figures& f) {
  std::printf("%s:\n", p.name);
  std::printf("  %-20s p50 %8.1f us   p99 %8.1f us\n", "command port", f.cmd50, f.cmd99);
  std::printf("  %-20s p50 %8.1f us   p99 %8.1f us\n", "UDP echo", f.echo50, f.echo99);
  std::printf("  command / echo       p50 x%.2f   p99 x%.2f\n", f.cmd50 / f.echo50, f.cmd99 / f.echo99);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "ping";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const int exchanges = argc > 3 ? std::max(10, std::atoi(argv[3])) : 2000;

  harness::Sandbox box(1.0);
  box.write_file("/var/config/general_conf", "log_level=3\n");
  box.write_file("/var/config/mdm0_initstrings", "status=disable\n");
  const pid_t server = box.start({"/bin/msgcore"}, "msgcore");
  if (server <= 0 || !harness::Sandbox::wait_for(
                         [&] { return box.log_of("msgcore").find("start_waiting_on_select") != std::string::npos; }, 20)) {
    std::fprintf(stderr, "command_rtt_bench: msgcore did not start\n");
    return 1;
  }
  int echo_port = 0;
  const pid_t echo = start_echo(&echo_port);
  const int fd = udp_socket();
  const sockaddr_in to_server = loopback(box.port(20205));
  const sockaddr_in to_echo = loopback(echo_port);

  cpu_set_t allowed;
  ::sched_getaffinity(0, sizeof allowed, &allowed);
  int a = -1, b = -1;
  two_cpus(allowed, &a, &b);
  std::vector<Placement> placements = {{"free placement", "", -1, -1}, {"all on one CPU", "_one_cpu", a, a}};
  if (b >= 0) placements.push_back({"client on one CPU, both servers on another", "_servers_apart", a, b});

  int lost = 0;
  std::vector<std::pair<Placement, Figures>> results;
  for (const Placement& p : placements) {
    pin(0, p.client_cpu, allowed);
    pin(echo, p.server_cpu, allowed);
    pin(server, p.server_cpu, allowed);
    results.emplace_back(p, measure_rounds(fd, to_echo, to_server, command, rounds, exchanges, &lost));
  }
  ::close(fd);
  ::kill(echo, SIGKILL);
  ::waitpid(echo, nullptr, 0);
  box.stop(server);

  std::printf("command_rtt_bench: \"%s\", %d exchanges x %d rounds (medians), %d without reply\n", command.c_str(),
              exchanges, rounds, lost);
  for (const auto& [p, f] : results) print_figures(p, f);
  for (const auto& [p, f] : results) {
    std::printf("ratio command_rtt_p50%s %.2f\n", p.ratio_suffix, f.echo50 / f.cmd50);
    std::printf("ratio command_rtt_p99%s %.2f\n", p.ratio_suffix, f.echo99 / f.cmd99);
  }
  return 0;
}
