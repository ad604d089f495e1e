#include "msgcore/server/taken_reports.h"

#include <cstddef>
#include <string>
#include <vector>

#include "common/hex_lines_file.h"
#include "common/wire.h"
#include "msgcore/core/sockets.h"
#include "msgcore/core/srvlog.h"

static constexpr const char* kSource = "msgcore";

namespace {

// A repeat comes from the next mdmlink, seconds after the first send: a short
// memory covers it. It is kept on disk, as the server that took a message may
// have died before its confirmation was read. The date and time of a message
// are part of its datagram, so two different messages are never taken for one.
constexpr std::size_t kRememberedMessages = 32;
constexpr const char* kTakenMessagesFile = "/var/run/msgcore_taken_messages";

std::vector<std::string>& taken_messages() {
  static std::vector<std::string> taken = hex_lines::read(kTakenMessagesFile, kRememberedMessages);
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
  std::vector<std::string>& taken = taken_messages();
  for (const std::string& t : taken) {
    if (t == datagram) return true;
  }
  taken.emplace_back(datagram);
  if (taken.size() > kRememberedMessages) taken.erase(taken.begin());
  if (!hex_lines::write(kTakenMessagesFile, taken)) {
    SLOG_D(3, "Taken messages not written: [%s]", kTakenMessagesFile);
  }
  return false;
}
