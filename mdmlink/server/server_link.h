// The modem process's end of its two datagram channels to the server: reports
// go out on a local datagram socket, commands and jobs come in on UDP 40403.
#pragma once

#include <sys/un.h>
#include <time.h>

#include <string>
#include <string_view>
#include <vector>

#include "mdmlink/server/held_reports.h"

class ServerLink {
 public:
  ServerLink() = default;
  ServerLink(const ServerLink&) = delete;
  ServerLink& operator=(const ServerLink&) = delete;

  // The report socket for a logical path: its descriptor (also kept), or -1.
  int start_unix_domain(const char* path);
  // One report as one datagram, without its terminating zero: 0 sent, 1 kept
  // to be sent again (a job report or a received message that the server did
  // not take), -1 failed and not kept. A job report or a received message is
  // held until the server confirms it, also when its send succeeded.
  int msgcore_send_message(const char* text);
  // "P_JB": ready for the next job; then, unless told otherwise, the held
  // reports not sent yet. 0.
  int request_pending_jobs(bool then_held_reports = true);
  // Holds a job report or a received message to be sent later, in order
  // (resend_unsent_reports); false, logged, when there is no room. A job's
  // outcome names its job file.
  bool hold_report(const char* text, const char* job_path = "") { return hold(text, job_path) > 0; }
  // True while the outcome of this job file waits for the server's confirmation.
  bool holds_outcome_of(const char* job_path) { return held_.holds_outcome_of(job_path); }
  // Sends the held reports not sent yet, in order, until one fails; at most
  // once every few seconds unless `now` is set. True when none is left unsent.
  bool resend_unsent_reports(bool now = false);
  // The server confirmed that it took a report ("cmd report_taken <report>").
  void confirm_report(std::string_view report);
  // The held reports not sent yet, oldest first.
  std::vector<std::string> unsent_reports() { return held_.unsent(); }
  // The report socket; -1 closed.
  int fd() const { return server_sockfd_; }
  void close();

 private:
  bool send_datagram(const char* text);
  int hold(const char* text, const char* job_path = "");

  int server_sockfd_ = -1;
  struct sockaddr_un cliAddr_domain_ {};
  HeldReports held_{"/var/run/mdmlink_held_reports"};
  time_t last_resend_ = 0;
};

// The command port: a non-blocking UDP socket bound to 127.0.0.1:40403, or -1.
int msgcore_open_commfd();
