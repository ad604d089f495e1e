// The modem process's end of its two datagram channels to the server: reports
// go out on a local datagram socket, commands and jobs come in on UDP 40403.
#pragma once

#include <sys/un.h>

class ServerLink {
 public:
  ServerLink() = default;
  ServerLink(const ServerLink&) = delete;
  ServerLink& operator=(const ServerLink&) = delete;

  // The report socket for a logical path: its descriptor (also kept), or -1.
  int start_unix_domain(const char* path);
  // One report as one datagram, without its terminating zero: 0, or -1.
  int msgcore_send_message(const char* text);
  // "P_JB": ready for the next job. 0.
  int request_pending_jobs();
  // The report socket; -1 closed.
  int fd() const { return server_sockfd_; }
  void close();

 private:
  int server_sockfd_ = -1;
  struct sockaddr_un cliAddr_domain_ {};
};

// The command port: a non-blocking UDP socket bound to 127.0.0.1:40403, or -1.
int msgcore_open_commfd();
