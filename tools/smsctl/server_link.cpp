/*
 * Carries out one exchange per call with the running gateway, over a socket opened and closed
 * within that call. server_command sends two datagrams to the loopback command port and waits for
 * one back; simulator_request writes a line to a Unix stream socket and reads until a line with a
 * single dot. Both report failure through an error text instead of throwing it, and both wait
 * through wait_readable.
 */
#include "tools/smsctl/server_link.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/platform.h"
#include "tools/common/files.h"

namespace smsctl {
namespace {

constexpr int kCommandPort = 20205;
constexpr const char* kSimulatorControl = "/var/run/gsmsim.ctl";

// Waits for input for at most the given seconds, cut to whole milliseconds: 1.5 becomes 1500. A
// signal restarts the wait with its full length.
bool wait_readable(int fd, double seconds) {
  pollfd p{fd, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, static_cast<int>(seconds * 1000));
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

}  // namespace

ServerReply server_command(const std::string& text, double timeout) {
  ServerReply r;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(platform::port(kCommandPort)));
  const std::string length = std::to_string(text.size());
  const auto* to = reinterpret_cast<const sockaddr*>(&a);
  // Both datagrams leave through the same socket, so they share one source port, and the reply
  // comes back to it. The length must go first.
  if (fd < 0 || ::sendto(fd, length.data(), length.size(), 0, to, sizeof a) < 0 ||
      ::sendto(fd, text.data(), text.size(), 0, to, sizeof a) < 0) {
    // The text is built before close(), which may change errno.
    r.error = std::string("cannot send to the command port: ") + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return r;
  }
  if (!wait_readable(fd, timeout)) {
    char b[128];
    std::snprintf(b, sizeof b, "no reply from the command port %d within %g s (is msgcore running?)",
                  platform::port(kCommandPort), timeout);
    r.error = b;
    ::close(fd);
    return r;
  }
  // Larger than the biggest UDP payload over IPv4, so a reply is not cut off.
  std::string buf(65536, '\0');
  ssize_t n = ::recv(fd, &buf[0], buf.size(), 0);
  ::close(fd);
  if (n < 0) {
    r.error = std::string("no reply: ") + std::strerror(errno);
    return r;
  }
  r.answered = true;
  r.reply = buf.substr(0, static_cast<size_t>(n));
  // Only a reply that is exactly this path is followed to the file; r.reply keeps the path and the
  // content goes to r.response.
  if (r.reply == kResponseFile) {
    r.response_file = true;
    tools::read_logical_file(kResponseFile, &r.response);
  }
  return r;
}

bool simulator_request(const std::string& line, double timeout, std::string* reply, std::string* error) {
  const std::string real = platform::real_path(kSimulatorControl);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // Equal length is refused too, because strcpy also needs room for the terminating zero.
  if (real.size() >= sizeof a.sun_path) {
    *error = "the simulator's socket path is too long: " + real;
    return false;
  }
  std::strcpy(a.sun_path, real.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    *error = "cannot reach the simulator at " + real;
    if (fd >= 0) ::close(fd);
    return false;
  }
  const std::string request = line + "\n";
  if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    *error = "cannot write to the simulator";
    ::close(fd);
    return false;
  }
  std::string r;
  char buf[8192];
  // A reply without content is just ".\n"; otherwise the dot must stand on a line of its own, so
  // text ending in "5.\n" does not stop the loop. The timeout applies to each read, not to the
  // whole reply.
  while (r != ".\n" && (r.size() < 3 || r.compare(r.size() - 3, 3, "\n.\n") != 0)) {
    if (!wait_readable(fd, timeout)) break;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    r.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // "OK\n.\n" is shortened to "OK\n": the newline of the last content line stays.
  if (r.size() >= 2 && r.compare(r.size() - 2, 2, ".\n") == 0) r.resize(r.size() - 2);  // the final "." line
  *reply = r;
  return true;
}

}  // namespace smsctl
