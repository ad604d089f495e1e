/*
 * Sends each text as a single datagram from a socket opened and closed within the call, so no
 * state is kept between calls. Both sends use MSG_DONTWAIT, so a receiver with a full queue cannot
 * hold up the command.
 */
#include "msgcore/commands/outside_messages.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/platform.h"
#include "msgcore/core/sockets.h"

static constexpr const char* kSource = "Parse_Cgi";

int sendmessagetohttpclient(const char* text) {
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct sockaddr_un addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::string real = platform::real_path(kHttpClientTimerSocket);
  // Copies at most one byte less than the field holds; the memset above has already supplied the
  // terminating NUL.
  std::strncpy(addr.sun_path, real.c_str(), sizeof addr.sun_path - 1);
  ::sendto(fd, text, std::strlen(text) + 1, MSG_DONTWAIT, reinterpret_cast<struct sockaddr*>(&addr),
           sizeof addr);
  std::fprintf(stderr, "debug: %s: %s: After Sending Message\r\n", kSource, "sendmessagetohttpclient");
  ::close(fd);
  // Reports only that a socket was had: a failed send also gives 0, unlike in
  // notify_signal_listener.
  return 0;
}

int notify_signal_listener(const char* text) {
  int fd = create_udp_socket();
  if (fd < 0) return -1;
  struct sockaddr_in addr = loopback_address(kSignalListenerPort);
  ssize_t sent = ::sendto(fd, text, std::strlen(text) + 1, MSG_DONTWAIT,
                          reinterpret_cast<struct sockaddr*>(&addr), sizeof addr);
  ::close(fd);
  return sent < 0 ? -1 : 0;
}
