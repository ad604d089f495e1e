// Inbox and outbox, from the records of the inbox and outbox writers.
#include <algorithm>

#include "tools/web/charset.h"
#include "tools/web/files.h"
#include "tools/web/mailbox.h"
#include "tools/web/routes.h"

namespace web {
namespace {

constexpr size_t kShown = 200;  // newest messages shown

// A message text for the browser: UCS2 hexadecimal decoded, 8-bit data as hex.
std::string readable(const std::string& text, int coding) {
  std::string utf8;
  if (coding == 2 && ucs2_hex_to_utf8(text, &utf8)) return utf8;
  if (coding == 1) return "(8-bit data) " + to_hex(text);
  return latin1_to_utf8(text);
}

void inbox(httplib::Response& res) {
  std::string content;
  // The file is read and parsed afresh on each request. "total" counts the whole record, while
  // "messages" holds the newest kShown at most.
  bool present = read_file("/var/log/standins/inbox-writer.log", &content);
  std::vector<Received> all = parse_inbox_record(content);
  Json j;
  j.begin_object().value("ok", true).value("present", present).value("total", static_cast<long>(all.size()));
  j.begin_array("messages");
  // Walks backwards, newest last record first. With 250 records i runs from 249 down to 50, where
  // 250 - 50 is still 200, and stops at 49. With none, the first test fails before all[i] is
  // touched.
  for (size_t i = all.size(); i-- > 0 && all.size() - i <= kShown;) {
    const Received& m = all[i];
    j.begin_object().value("logged", m.logged).value("modem", m.modem).value("sender", latin1_to_utf8(m.sender));
    j.value("date", m.date).value("time", m.time).value("coding", m.coding);
    j.value("text", readable(m.text, m.coding)).end_object();
  }
  send_json(res, j.end_array().end_object());
}

void outbox(httplib::Response& res) {
  std::string content;
  bool present = read_file("/var/log/standins/outbox-writer.log", &content);
  std::vector<Sent> all = parse_outbox_record(content);
  Json j;
  j.begin_object().value("ok", true).value("present", present).value("total", static_cast<long>(all.size()));
  j.begin_array("messages");
  for (size_t i = all.size(); i-- > 0 && all.size() - i <= kShown;) {
    const Sent& m = all[i];
    // ",123,456" becomes "123,456". The test for empty is needed because substr(1) on an empty
    // string throws.
    std::string recipients = m.recipients.empty() ? "" : m.recipients.substr(1);  // each item after a ","
    j.begin_object().value("logged", m.logged).value("recipients", latin1_to_utf8(recipients));
    j.value("outcome", m.outcome).value("encoding", m.encoding).value("job", m.job_id);
    // Encodings above 2 count as 2 here, since readable() decodes only the exact value 2. Text
    // that is not whole groups of four hex digits is then shown as it stands, read as Latin-1.
    j.value("user", latin1_to_utf8(m.user)).value("text", readable(m.text, m.encoding >= 2 ? 2 : m.encoding));
    j.end_object();
  }
  send_json(res, j.end_array().end_object());
}

}  // namespace

void add_mailbox_routes(httplib::Server& s, const App&) {
  s.Get("/api/inbox", [](const httplib::Request&, httplib::Response& r) { inbox(r); });
  s.Get("/api/outbox", [](const httplib::Request&, httplib::Response& r) { outbox(r); });
}

}  // namespace web
