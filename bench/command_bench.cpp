// Round trip of a phone-book page command at 20,000 contacts over the real
// command socket (length datagram, command datagram, reply), beside the
// two-datagram round trip of a trivial UDP echo process measured in the same
// run, in interleaved rounds so that both see the same machine.
//
// Run: command_bench [contacts.lines [commands]]
// (default: the shared contacts20k.lines, 10,000 commands of each kind)
#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/addressbook_bench_support.h"
#include "tests/support/harness.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Address_Book records from "name^|^number^|^description^|^" lines.
std::string book_from_lines(const std::string& path, int* count) {
  std::ifstream in(path);
  std::string records;
  *count = 0;
  for (std::string line; std::getline(in, line);) {
    records += line + "^|^\n";
    ++*count;
  }
  return records;
}

// The echo: takes the length datagram and the command, answers the sender
// with a reply of the same size as the page command's.
[[noreturn]] void run_echo(int fd) {
  char buf[2048];
  for (;;) {
    struct sockaddr_storage from;
    socklen_t len = sizeof from;
    if (recvfrom(fd, buf, sizeof buf, 0, nullptr, nullptr) < 0) _exit(1);
    if (recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len) < 0) _exit(1);
    sendto(fd, "/var/run/RESPONSE_FILE", 22, 0, reinterpret_cast<sockaddr*>(&from), len);
  }
}

struct Peer {
  int fd;
  sockaddr_in to;
};

Peer connect_peer(int port) {
  Peer p{socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0), {}};
  p.to.sin_family = AF_INET;
  p.to.sin_port = htons(static_cast<uint16_t>(port));
  p.to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(p.fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
  timeval tv{5, 0};
  setsockopt(p.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return p;
}

// One exchange in microseconds; negative when no reply came.
double exchange(const Peer& p, const std::string& command, std::string* reply) {
  std::string length = std::to_string(command.size());
  char buf[1024];
  auto t0 = clock_type::now();
  sendto(p.fd, length.data(), length.size(), 0, reinterpret_cast<const sockaddr*>(&p.to), sizeof p.to);
  sendto(p.fd, command.data(), command.size(), 0, reinterpret_cast<const sockaddr*>(&p.to), sizeof p.to);
  ssize_t n = recv(p.fd, buf, sizeof buf, 0);
  double us = std::chrono::duration<double, std::micro>(clock_type::now() - t0).count();
  if (n < 0) return -1;
  reply->assign(buf, static_cast<size_t>(n));
  return us;
}

double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  std::string lines = argc > 1 ? argv[1] : (bench::default_data_dir() / "contacts20k.lines").string();
  int commands = argc > 2 ? std::atoi(argv[2]) : 10000;
  int contacts = 0;
  std::string records = book_from_lines(lines, &contacts);
  if (contacts == 0) {
    std::fprintf(stderr, "no contacts in %s\n", lines.c_str());
    return 2;
  }
  harness::Sandbox box(1.0);
  box.write_file("/var/config/general_conf", "log_level=1\n");
  box.write_file("/var/AddressBook/Address_Book", records);
  ::unlink(box.path("/bin/mdmlink").c_str());  // the page command needs no modem
  pid_t server = box.start({"/bin/msgcore"}, "msgcore");
  if (!harness::Sandbox::wait_for(
          [&] { return box.log_of("msgcore").find("start_waiting_on_select") != std::string::npos; }, 60)) {
    std::fprintf(stderr, "server did not start\n");
    return 1;
  }
  int echo_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in echo_addr{};
  echo_addr.sin_family = AF_INET;
  echo_addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(echo_fd, reinterpret_cast<sockaddr*>(&echo_addr), sizeof echo_addr);
  socklen_t alen = sizeof echo_addr;
  getsockname(echo_fd, reinterpret_cast<sockaddr*>(&echo_addr), &alen);
  pid_t echo = fork();
  if (echo == 0) run_echo(echo_fd);
  close(echo_fd);

  Peer page_peer = connect_peer(box.port(20205));
  Peer echo_peer = connect_peer(ntohs(echo_addr.sin_port));
  std::mt19937 rng(7);
  std::vector<double> page_us, echo_us;
  std::string reply, bad;
  for (int i = 0; i < 200; ++i) {  // warm-up: the first listing builds its position table
    exchange(page_peer, "get-sms phone_book " + std::to_string(1 + rng() % contacts) + "^|^", &reply);
    exchange(echo_peer, "get-sms phone_book 1^|^", &reply);
  }
  constexpr int kRound = 500;
  for (int done = 0; done < commands; done += kRound) {
    for (int i = 0; i < kRound; ++i) {
      int start = 1 + static_cast<int>(rng() % static_cast<unsigned>(contacts));
      double us = exchange(page_peer, "get-sms phone_book " + std::to_string(start) + "^|^", &reply);
      if (us < 0 || reply != "/var/run/RESPONSE_FILE") bad = "page reply [" + reply + "]";
      page_us.push_back(us);
    }
    // Now and then, what a client would read.
    if (box.read_file("/var/run/RESPONSE_FILE").find("MAX_ELEMENTS=" + std::to_string(contacts)) == std::string::npos)
      bad = "response file without its closing record";
    for (int i = 0; i < kRound; ++i) echo_us.push_back(exchange(echo_peer, "get-sms phone_book 1^|^", &reply));
  }
  kill(echo, SIGTERM);
  waitpid(echo, nullptr, 0);
  box.stop(server);
  if (!bad.empty()) {
    std::fprintf(stderr, "wrong answer: %s\n", bad.c_str());
    return 1;
  }
  double page50 = percentile(page_us, 0.5), page99 = percentile(page_us, 0.99);
  double echo50 = percentile(echo_us, 0.5), echo99 = percentile(echo_us, 0.99);
  std::printf("phone-book page command, %d contacts, %zu commands, random start positions\n", contacts,
              page_us.size());
  std::printf("%-34s %10s %10s\n", "round trip (microseconds)", "median", "p99");
  std::printf("%-34s %10.1f %10.1f\n", "get-sms phone_book <start>^|^", page50, page99);
  std::printf("%-34s %10.1f %10.1f\n", "UDP echo, two datagrams", echo50, echo99);
  std::printf("ratio command_rtt_p50 %.3f\n", echo50 / page50);
  return 0;
}
