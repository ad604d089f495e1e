#include "msgcore/server/taken_reports.h"

#include <cstddef>
#include <deque>
#include <string>

#include "common/wire.h"
#include "msgcore/core/sockets.h"
#include "msgcore/core/srvlog.h"

static constexpr const char* kSource = "msgcore";

namespace {

// A repeat comes from the next mdmlink, seconds after the first send: a short
// memory covers it. The date and time of a message are part of its datagram,
// so two different messages are never taken for one.
constexpr std::size_t kRememberedMessages = 32;

std::deque<std::string>& taken_messages() {
  static std::deque<std::string> taken;
  return taken;
}

}  // namespace

void confirm_report_taken(std::string_view report) {
  const std::string datagram = wire::report_taken(report);
  if (send_to_mdmlink(datagram.data(), datagram.size()) < 0) {
    SLOG_D(4, "Confirmation of a report not sent to mdmlink: [%.*s]", static_cast<int>(report.size()),
           report.data());
  }
}

bool received_message_taken_before(std::string_view datagram) {
  std::deque<std::string>& taken = taken_messages();
  for (const std::string& t : taken) {
    if (t == datagram) return true;
  }
  taken.emplace_back(datagram);
  if (taken.size() > kRememberedMessages) taken.pop_front();
  return false;
}
