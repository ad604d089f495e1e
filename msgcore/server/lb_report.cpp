/*
 * Classifies one http-client report without touching server state, so the handler can decide what
 * to do from the result alone. The text is cut at the first NUL, checked for its marker words and
 * split at spaces; the number of fields then selects the kind. Whether a job was requested is
 * noted separately, so it survives when the outcome itself is refused.
 */
#include "msgcore/server/lb_report.h"

#include <arpa/inet.h>

#include <cstdlib>

namespace {

// Runs of spaces act as one separator, so no field is ever empty.
std::vector<std::string> split_at_spaces(std::string_view text) {
  std::vector<std::string> fields;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) break;
    size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    fields.emplace_back(text.substr(i, end - i));
    i = end;
  }
  return fields;
}

bool begins_with(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

long number_of(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

// "a.b.c.d:value:count": false unless both separators are there.
bool parse_address_report(const std::string& text, LbReport* r) {
  size_t first = text.find(':');
  if (first == std::string::npos) return false;
  size_t second = text.find(':', first + 1);
  if (second == std::string::npos) return false;
  std::string address = text.substr(0, first);
  // The address is kept in network byte order, as inet_addr returns it.
  r->ip = inet_addr(address.c_str());
  r->value = static_cast<int32_t>(number_of(text.substr(first + 1, second - first - 1)));
  r->count = static_cast<int32_t>(number_of(text.substr(second + 1)));
  return true;
}

}  // namespace

LbReport parse_lb_report(std::string_view datagram) {
  LbReport r;
  // Without a NUL, find gives npos and the whole datagram is kept.
  std::string_view text = datagram.substr(0, datagram.find('\0'));
  // Tested first, so a text holding both markers counts as LB_UP.
  if (text.find("LB_UP") != std::string_view::npos) return r;
  if (text.find("LB_OK") == std::string_view::npos) return r;
  r.fields = split_at_spaces(text);
  const size_t n = r.fields.size();
  // A prefix is enough here, so "request" followed by other characters also asks for a job.
  if (n >= 2) r.request = begins_with(r.fields[1], "request");
  if (n <= 1) {
    r.kind = LbReport::Kind::job_request;
  } else if (n == 2) {
    r.kind = r.request ? LbReport::Kind::job_request : LbReport::Kind::ignored;
  } else if (n == 3) {
    r.kind = LbReport::Kind::refused;
    r.reason = "job outcome without mode or value";
  } else {
    r.kind = LbReport::Kind::outcome;
    r.job_id = number_of(r.fields[2]);
    r.mode = static_cast<int>(number_of(r.fields[3]));
    r.value_field = n > 4 ? r.fields[4] : "";
    // Mode 0 reads its three values from the value field; mode 1 takes a
    // missing one as empty; mode 2 has none, mode -1 looks for "ERROR".
    if (r.mode == 0 && !parse_address_report(r.value_field, &r)) {
      r.kind = LbReport::Kind::refused;
      r.reason = "address report without two ':' separators";
    }
  }
  return r;
}
