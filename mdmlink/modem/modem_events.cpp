// The modem's indications: "+WIND:" (SIM and readiness) and "+CDS:" status
// reports, the status byte, and the reset of a modem that stays disabled.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/platform.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/modem/modem.h"
#include "mdmlink/server/server_link.h"

static constexpr const char* kSource = "utilities";

namespace {

constexpr long kDisabledResetAfter = 600;  // seconds; 601 to 1200 reset the modem
constexpr long kDisabledPeriod = 1200;

// The number of a "+WIND: n" line when nothing but a parameter list follows it;
// -1 otherwise.
int indication(const char* line) {
  const char* p = line + 6;  // after "+WIND:"
  while (*p == ' ') ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return -1;
  char* end = nullptr;
  const long n = std::strtol(p, &end, 10);
  while (*end == ' ') ++end;
  return *end == '\0' || *end == ',' ? static_cast<int>(n) : -1;
}

}  // namespace

Modem::Modem(AtChannel& channel, ServerLink& server, int index)
    : modem_index(index), channel_(channel), server_(server) {
  register_handlers();
}

void Modem::register_handlers() {
  channel_.on_unsolicited("+WIND:", nullptr, [this](const at::Record& r) { update_sim_status(r.line.c_str()); });
  // Status reports are only logged; in PDU format the report follows on its own line.
  channel_.on_unsolicited(
      "+CDS:", [this](std::string_view) { return modem_pdu_mode == 1 ? at::Body::line() : at::Body::none(); },
      [](const at::Record& r) {
        const std::string text = r.has_body ? r.line + "\r\n" + r.body : r.line;
        NAMED_LOG_P("check_response_for_events", 3, "Send Status Report Received:[%s]\n", text.c_str());
      });
}

void Modem::set_status_byte(char value) {
  if (modem_status_segment != nullptr) modem_status_segment[modem_index] = value;
}

void Modem::disable_modem(const char* indication, const char* status) {
  NAMED_LOG_P("update_sim_status", 2, "Received a %s. Disabling the modem.\n", indication);
  set_status_byte('0');
  std::snprintf(sim_status, sizeof sim_status, "%s", status);
  disabled_since = platform::now_s();
  modem_enabled = 0;
}

void Modem::update_sim_status(const char* line) {
  switch (indication(line)) {
    case 0:
      disable_modem("+WIND: 0", "Disabled - No SIM");
      return;
    case 1:
      disable_modem("+WIND: 1", "Disabled - SIM Inactive");
      return;
    case 4:
      break;
    default:
      return;
  }
  MLOG_P(2, "Received a %s. Enabling the modem.\n", "+WIND: 4");
  ++wind4_seen_;
  set_status_byte('1');
  std::snprintf(sim_status, sizeof sim_status, "%s", "Enabled");
  modem_enabled = 1;
  // A modem that restarted by itself after a completed reset is set up again
  // once the exchange in progress is over.
  if (modem_initialised) request_reinitialisation();
  if (!pjb_sent) {
    server_.request_pending_jobs();
    pjb_sent = 1;
  }
}

void Modem::check_allow_send_timeout() {
  const long elapsed = static_cast<long>(platform::now_s() - disabled_since);
  if (elapsed < 0 || elapsed > kDisabledPeriod) {
    disabled_since = platform::now_s();
    return;
  }
  if (elapsed <= kDisabledResetAfter) return;
  MLOG_P(2, "allow send timed out. Calling resetmodem(ttyfd:%d) because select returned 0\n", channel_.fd());
  resetmodem();
  disabled_since = platform::now_s();
}
