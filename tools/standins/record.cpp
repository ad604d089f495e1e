/*
 * Appends time-stamped events to one log file per program name and wraps local and loopback UDP
 * datagram sockets in small calls. The name must be set before the first event, because it selects
 * the log file. Descriptors from the bind calls are passed on to the receiving and sending calls,
 * and the caller owns them. Paths and ports are logical and are mapped by the platform layer.
 * Socket failures come back as -1 or false, while an event whose log cannot be opened is dropped
 * silently.
 */
#include "tools/standins/record.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/platform.h"
#include "tools/common/escape.h"

namespace standin {
namespace {
std::string g_name = "standin";
}

void set_name(const std::string& n) { g_name = n; }
const std::string& name() { return g_name; }

std::string escape(const std::string& s) { return tools::escape(s); }

std::string join_args(const std::vector<std::string>& args) {
  std::string s = "[";
  // Brackets keep the argument boundaries visible when an argument contains spaces: two arguments
  // give "[first] [second]", none give "[]".
  for (size_t i = 0; i < args.size(); ++i) s += (i ? "] [" : "") + escape(args[i]);
  return s + "]";
}

void record(const std::string& event) {
  platform::mkdir_p("/var/log/standins");
  int fd = platform::open("/var/log/standins/" + g_name + ".log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char head[64];
  std::snprintf(head, sizeof head, "%.3f %d ", platform::now(), static_cast<int>(getpid()));
  std::string line = head + event + "\n";
  (void)!::write(fd, line.data(), line.size());  // one write: lines of concurrent runs stay whole
  ::close(fd);
}

// A socket file left by an earlier run would make bind fail with "address in use", so it is
// unlinked first.
int bind_unix_datagram(const std::string& logical) {
  std::string real = platform::real_path(logical);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // Equality is refused too, because strcpy below also needs room for the terminating NUL.
  if (real.size() >= sizeof a.sun_path) return -1;
  std::strcpy(a.sun_path, real.c_str());
  ::unlink(real.c_str());
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int bind_udp(int logical_port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 bypasses the port mapping, so the system picks a free port.
  a.sin_port = htons(static_cast<uint16_t>(logical_port ? platform::port(logical_port) : 0));
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_udp(int fd, int logical_port, const std::string& data) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(platform::port(logical_port)));
  return sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
         static_cast<ssize_t>(data.size());
}

// On failure *out is left as it was. An empty datagram counts as received and gives an empty
// string; NUL bytes inside the data are kept, so callers cut the text themselves.
bool receive(int fd, std::string* out, double timeout) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  int r = platform::clock().select_read(fd + 1, &set, timeout);
  if (r <= 0) return false;
  char buf[65536];
  ssize_t n = recv(fd, buf, sizeof buf, 0);
  if (n < 0) return false;
  out->assign(buf, static_cast<size_t>(n));
  return true;
}

}  // namespace standin
