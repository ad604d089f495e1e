// The modem process's end of its two datagram channels to the server: reports
// go out on a local datagram socket, commands and jobs come in on UDP 40403.
#pragma once

#include <sys/un.h>
#include <time.h>

#include "mdmlink/server/unsent_reports.h"

class ServerLink {
 public:
  ServerLink() = default;
  ServerLink(const ServerLink&) = delete;
  ServerLink& operator=(const ServerLink&) = delete;

  // The report socket for a logical path: its descriptor (also kept), or -1.
  int start_unix_domain(const char* path);
  // One report as one datagram, without its terminating zero: 0 sent, 1 kept
  // to be sent again (a job report or a received message that the server did
  // not take), -1 failed and not kept.
  int msgcore_send_message(const char* text);
  // "P_JB": ready for the next job; the kept reports go first. 0.
  int request_pending_jobs();
  // Sends the kept reports, in order, until one fails; at most once every
  // few seconds unless `now` is set. True when none is left.
  bool resend_unsent_reports(bool now = false);
  // The report socket; -1 closed.
  int fd() const { return server_sockfd_; }
  void close();

 private:
  bool send_datagram(const char* text);
  int keep_report(const char* text);

  int server_sockfd_ = -1;
  struct sockaddr_un cliAddr_domain_ {};
  UnsentReports unsent_{"/var/run/mdmlink_unsent_reports"};
  time_t last_resend_ = 0;
};

// The command port: a non-blocking UDP socket bound to 127.0.0.1:40403, or -1.
int msgcore_open_commfd();
