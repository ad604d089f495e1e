/*
 * Creates, binds and closes the datagram sockets kept in g_srv and sends the server's outgoing
 * messages through them. Logical paths and ports go through platform::real_path and platform::port
 * before the kernel sees them, so callers pass the logical constants. The sends that use a g_srv
 * descriptor return -1 while it is negative. close_server_sockets puts every descriptor back to
 * -1, so it also works after a partial creation or a second time.
 */
#include "msgcore/core/sockets.h"

#include <arpa/inet.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/platform.h"
#include "common/wire.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/core/state.h"

static constexpr const char* kSource = "msgcore";

namespace {

// The command ports of modems 1 to 8 (the eighth is 40411).
constexpr int kMdmlinkPorts[kMaxModems] = {40403, 40404, 40405, 40406, 40407, 40408, 40409, 40411};

bool local_address(const char* logical_path, struct sockaddr_un* addr) {
  std::string real = platform::real_path(logical_path);
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  // sun_path has to hold the path and its NUL. On Linux it has 108 bytes, so a path of 107
  // characters fits and one of 108 is refused.
  if (real.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, real.c_str(), real.size() + 1);
  return true;
}

long send_local(int fd, const char* logical_path, const void* data, size_t size) {
  struct sockaddr_un addr;
  if (fd < 0 || !local_address(logical_path, &addr)) return -1;
  return ::sendto(fd, data, size, 0, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr);
}

// Leaving -1 behind keeps a second call from closing a descriptor number that the process has
// reused in the meantime.
void close_fd(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

// Room for a burst of commands, reports and job reports: what arrives while
// the server is busy (a database insert per stored request) waits in the
// socket instead of being dropped by the kernel. Unused room costs nothing.
constexpr int kBurstReceiveBuffer = 8 * 1024 * 1024;

// The forced size needs the right to raise the system's limit; without it the
// system caps the size at its own maximum.
void make_room_for_bursts(int fd) {
  int size = kBurstReceiveBuffer;
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) == 0) return;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

}  // namespace

int mdmlink_command_port(int modem_number) {
  // Keeps other numbers from indexing outside the table: modem 1 reads index 0 (40403), modem 8
  // reads index 7 (40411). Port 0 is the callers' sign for no such modem.
  if (modem_number < 1 || modem_number > kMaxModems) return 0;
  return kMdmlinkPorts[modem_number - 1];
}

struct sockaddr_in loopback_address(int logical_port) {
  struct sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(platform::port(logical_port)));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

int create_local_socket(const char* logical_path) {
  struct sockaddr_un addr;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A socket file left by an earlier run would make bind fail with EADDRINUSE, even with no
  // process behind it.
  platform::unlink(logical_path);
  if (!local_address(logical_path, &addr) ||
      ::bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) < 0) {
    std::fprintf(stderr, "bind fails in msgcore\n");
    ::close(fd);
    return -1;
  }
  return fd;
}

int create_udp_socket() { return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

int create_udp_socket_bound(int logical_port) {
  int fd = create_udp_socket();
  if (fd < 0) return -1;
  struct sockaddr_in addr = loopback_address(logical_port);
  if (::bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool create_server_sockets() {
  // A failure returns at once and leaves the descriptors opened so far in g_srv, where
  // close_server_sockets can find them.
  if ((g_srv.sql_sockfd = create_local_socket(kSqlSockPath)) < 0) return false;
  if ((g_srv.inboxsql_sockfd = create_local_socket(kInboxSockPath)) < 0) return false;
  if ((g_srv.lb_handler_fd = create_udp_socket_bound(kLbHandlerPort)) < 0) return false;
  if ((g_srv.lb_fd = create_udp_socket()) < 0) return false;
  if ((g_srv.gui_handler_fd = create_udp_socket_bound(kGuiHandlerPort)) < 0) return false;
  if ((g_srv.readfd = create_local_socket(kReadSockPath)) < 0) return false;
  for (int fd : {g_srv.lb_handler_fd, g_srv.gui_handler_fd, g_srv.readfd}) make_room_for_bursts(fd);
  return true;
}

bool create_mdmlink_socket() {
  g_srv.mdmlink_fd = create_udp_socket();
  return g_srv.mdmlink_fd >= 0;
}

void close_server_sockets() {
  for (int* fd : {&g_srv.sql_sockfd, &g_srv.inboxsql_sockfd, &g_srv.lb_handler_fd, &g_srv.lb_fd,
                  &g_srv.gui_handler_fd, &g_srv.readfd, &g_srv.mdmlink_fd}) {
    close_fd(fd);
  }
}

long send_to_mdmlink(const void* data, size_t size) {
  if (g_srv.mdmlink_fd < 0) return -1;
  // Modem numbers count from 1 here, so modem 0 is number 1 and its logical port is 40403.
  struct sockaddr_in addr = loopback_address(mdmlink_command_port(1));
  return ::sendto(g_srv.mdmlink_fd, data, size, 0, reinterpret_cast<struct sockaddr*>(&addr),
                  sizeof addr);
}

long send_to_http_client(const void* data, size_t size) {
  if (g_srv.lb_fd < 0) return -1;
  struct sockaddr_in addr = loopback_address(kLbPort);
  return ::sendto(g_srv.lb_fd, data, size, 0, reinterpret_cast<struct sockaddr*>(&addr),
                  sizeof addr);
}

long outbox_hand_over(const char* path) {
  std::string text = std::string("add ") + path;
  // The size counts the NUL: for the path "/a" the text "add /a" has 6 characters and 7 bytes go
  // out.
  return send_local(g_srv.sql_sockfd, kOutboxWriterPath, text.c_str(), text.size() + 1);
}

long inbox_forward(const char* text) {
  // Two 32-bit words in host byte order, sent as a datagram of their own. For the text "abc" they
  // are 1 and 4, and the second datagram carries 4 bytes.
  int32_t header[2] = {1, static_cast<int32_t>(std::strlen(text) + 1)};
  // The text must not go out without its header, since the header announces its length.
  if (send_local(g_srv.inboxsql_sockfd, kInboxWriterPath, header, sizeof header) <= 0) return -1;
  return send_local(g_srv.inboxsql_sockfd, kInboxWriterPath, text, std::strlen(text) + 1);
}

long inbox_send_value(int value) {
  int32_t header[2] = {4, value};
  return send_local(g_srv.inboxsql_sockfd, kInboxWriterPath, header, sizeof header);
}

const char* send_cmd_to_mdmlink(const char* command, int modem_number) {
  int port = mdmlink_command_port(modem_number);
  if (port == 0) {
    SLOG_D(3, "No mdmlink for modem number %d; command not sent: [%s]", modem_number, command);
    return "ERROR";
  }
  // The wait blocks the calling thread for its whole length. The port is checked before it, so an
  // unknown modem number gets its "ERROR" without delay.
  platform::sleep_for(2);
  int fd = create_udp_socket();
  if (fd < 0) return "ERROR";
  const std::string datagram = wire::padded_command(command);
  struct sockaddr_in addr = loopback_address(port);
  ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr);
  ::close(fd);
  return "SUCCESS";
}
