/*
 * Carries one command to the gateway over loopback UDP and brings its answer back.
 * GatewayLink::command holds a process-wide mutex while it opens a fresh socket, sends the length
 * and then the text, waits for the reply and, when that reply is the response file's path, reads
 * the file. Each early return leaves answered false and gives the reason in problem.
 */
#include "tools/web/gateway_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "common/platform.h"
#include "tools/web/files.h"

namespace web {
namespace {

constexpr int kCommandPort = 20205;
std::mutex g_exchange;  // one command and its response file at a time

class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool send_to_port(int fd, const std::string& data) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(platform::port(kCommandPort)));
  return ::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
         static_cast<ssize_t>(data.size());
}

bool wait_readable(int fd, double seconds) {
  pollfd p{fd, POLLIN, 0};
  // poll takes whole milliseconds, so 0.5 s becomes 500; a failed poll (-1) counts as not
  // readable, just like a time-out.
  return ::poll(&p, 1, static_cast<int>(seconds * 1000)) > 0;
}

}  // namespace

Reply GatewayLink::command(const std::string& text) const {
  std::lock_guard<std::mutex> one_at_a_time(g_exchange);
  Reply r;
  Socket s;
  if (s.fd() < 0 || !send_to_port(s.fd(), std::to_string(text.size())) || !send_to_port(s.fd(), text)) {
    r.problem = "the command could not be sent to the gateway's command port";
    return r;
  }
  if (!wait_readable(s.fd(), timeout_)) {
    r.problem = "no answer from the gateway's command port (UDP " + std::to_string(platform::port(kCommandPort)) +
                ") within " + std::to_string(static_cast<int>(timeout_)) + " s: is msgcore running?";
    return r;
  }
  // A UDP payload is always smaller than this buffer, so no reply is cut; static thread_local
  // keeps the 64 KB off the stack.
  static thread_local char buf[65536];
  ssize_t n = ::recv(s.fd(), buf, sizeof buf, 0);
  if (n < 0) {
    r.problem = "the gateway's answer could not be read";
    return r;
  }
  r.answered = true;
  r.text.assign(buf, static_cast<size_t>(n));
  if (r.text == kResponseFile) read_file(kResponseFile, &r.listing);
  return r;
}

}  // namespace web
