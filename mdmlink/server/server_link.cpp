// Reports to the server and the command port.
#include "mdmlink/server/server_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/platform.h"
#include "common/wire.h"
#include "mdmlink/channel/mdmlog.h"

static constexpr const char* kSource = "mdmlink";

namespace {
constexpr int kCommandPort = 40403;
}

// The socket is neither bound nor connected; only the destination address is stored. Success
// therefore does not show that a server is listening.
int ServerLink::start_unix_domain(const char* path) {
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    MLOG_P(2, "Cannot open AF_UNIX Socket\n");
    return -1;
  }
  const std::string real = platform::real_path(path);
  std::memset(&cliAddr_domain_, 0, sizeof cliAddr_domain_);
  cliAddr_domain_.sun_family = AF_UNIX;
  // Equality is refused too, since the last byte is needed for the terminating zero that the
  // memset above left there.
  if (real.size() >= sizeof cliAddr_domain_.sun_path) {
    // A cut path would name another socket.
    MLOG_P(2, "Socket path too long: [%s]\n", real.c_str());
    ::close(fd);
    return -1;
  }
  std::memcpy(cliAddr_domain_.sun_path, real.c_str(), real.size());
  MLOG_P(4, "cliAddr_domain.sun_path:[%s]\n", path);
  // Stored only once the path has fitted, so a failed start leaves the earlier descriptor in
  // place.
  server_sockfd_ = fd;
  return fd;
}

void ServerLink::close() {
  if (server_sockfd_ >= 0) ::close(server_sockfd_);
  // Makes a second close harmless: the descriptor number may by then belong to another file.
  server_sockfd_ = -1;
}

bool ServerLink::send_datagram(const char* text) {
  // The address goes with each datagram, so a server that restarts and binds the same path is
  // reached without reopening this socket.
  ssize_t sent = ::sendto(server_sockfd_, text, std::strlen(text), 0,
                          reinterpret_cast<const struct sockaddr*>(&cliAddr_domain_), sizeof cliAddr_domain_);
  return sent >= 0;
}

namespace {

// A job's outcome or a received message exists nowhere else once reported,
// and a datagram queued on the socket of a server that dies is lost with it:
// held until the server confirms it. "P_JB" is not: every new mdmlink sends it.
bool held_until_confirmed(const char* text) {
  const wire::ReportKind kind = wire::report_kind(text);
  return kind == wire::ReportKind::job_report || kind == wire::ReportKind::received_message;
}

}  // namespace

int ServerLink::hold(const char* text, const char* job_path) {
  if (!held_.hold(text, job_path)) {
    MLOG_D(2, "Reports kept for the SMS Server: %d, no room for more; report dropped: [%s]",
           static_cast<int>(HeldReports::kMaxReports), text);
    return -1;
  }
  return 1;
}

int ServerLink::msgcore_send_message(const char* text) {
  MLOG_D(3, "Send Message to SMS Server: [%s]", text);
  // Behind reports kept earlier, in order.
  const bool earlier_ones_sent = resend_unsent_reports(true);
  const bool held = held_until_confirmed(text);
  // Held before it is sent, so a crash in between leads to a repeat and not to a loss. With no
  // room in the list the report is not sent at all.
  if (held && hold(text) < 0) return -1;
  // When an earlier report is still stuck, this text is not even tried, which keeps the order; a
  // text that is not held then fails with -1.
  if (earlier_ones_sent && send_datagram(text)) {
    // All earlier reports are marked by now, so the first unsent one is the report just sent.
    if (held) held_.mark_first_unsent_sent();
    return 0;
  }
  MLOG_D(3, "Message to SMS Server failed.");
  if (!held) return -1;
  MLOG_D(3, "Report kept to be sent again (%d kept): [%s]", static_cast<int>(held_.unsent().size()), text);
  return 1;
}

bool ServerLink::resend_unsent_reports(bool now) {
  if (held_.first_unsent() == nullptr) return true;
  constexpr time_t kResendPeriod = 5;
  const time_t t = platform::now_s();
  // With the last attempt at 100, a call at 104 is put off and one at 105 goes ahead. A clock set
  // back, say to 90, does not block resending.
  if (!now && t >= last_resend_ && t - last_resend_ < kResendPeriod) return false;
  // Set before sending, so failed and forced attempts also start a new waiting period.
  last_resend_ = t;
  for (const std::string* report; (report = held_.first_unsent()) != nullptr;) {
    if (!send_datagram(report->c_str())) return false;
    MLOG_D(3, "Kept report sent to SMS Server: [%s]", report->c_str());
    // Moves the loop on: without the mark, first_unsent would return the same report forever. A
    // failed send leaves its report unmarked and first in line for the next call.
    held_.mark_first_unsent_sent();
  }
  return true;
}

void ServerLink::confirm_report(std::string_view report) {
  // Matched by text alone, so of two identical held reports one confirmation releases only the
  // older.
  const bool was_held = held_.confirm(report);
  MLOG_D(4, "SMS Server took report%s (%d held): [%.*s]", was_held ? "" : " not held",
         static_cast<int>(held_.held_count()), static_cast<int>(report.size()), report.data());
}

// The server takes "P_JB" whatever it still awaits; the held reports follow.
int ServerLink::request_pending_jobs(bool then_held_reports) {
  MLOG_D(3, "Send Message to SMS Server: [%s]", wire::kPendingJobs);
  // Sent directly, because msgcore_send_message would put the kept reports first and give up on
  // this text if one of them failed. A failure here is only logged.
  if (!send_datagram(wire::kPendingJobs)) MLOG_D(3, "Message to SMS Server failed.");
  if (then_held_reports) resend_unsent_reports(true);
  return 0;
}

int msgcore_open_commfd() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(platform::port(kCommandPort)));
  // Loopback only: datagrams from other hosts do not reach this port.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    MLOG_P(3, "bind fails\n");
    return -1;
  }
  // With no datagram waiting, a read then returns at once and does not stall its caller.
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return fd;
}
