// /var/config/authenticate_list: the senders allowed to use action triggers
// marked "YES" (at most 20), two fields: name and number, kept in order of
// the name without regard to case, then of the number by bytes. A name equal
// without regard to case together with the same number is a duplicate.
#include <string>

#include "msgcore/core/srvlog.h"
#include "msgcore/triggers/trigger_store.h"
#include "msgcore/triggers/trigger_store_file.h"

static constexpr const char* kSource = "Parse_Cgi";

namespace {

constexpr size_t kMaxAuthSenders = 20;

bool same_sender(const TriggerRecord& r, std::string_view name, std::string_view number) {
  return equal_ignoring_case(r.field(0), name) && r.field(1) == number;
}

// True when the record belongs after the new sender.
bool sorts_after(const TriggerRecord& r, std::string_view name, std::string_view number) {
  int by_name = compare_ignoring_case(r.field(0), name);
  return by_name > 0 || (by_name == 0 && std::string_view(r.field(1)) > number);
}

}  // namespace

std::string auth_sender_add(std::string_view name, std::string_view number) {
  if (!fits_in_field(name) || !fits_in_field(number)) {
    SLOG_D(3, "Authorised sender refused: a field holds a record separator");
    return "ERROR";
  }
  TriggerFile file;
  if (!read_trigger_file(kAuthenticateListFile, &file)) return "ERROR";
  auto& records = file.records;
  for (const TriggerRecord& r : records) {
    if (same_sender(r, name, number)) return "Authenticate user already exists.";
  }
  auto place = records.begin();
  while (place != records.end() && !sorts_after(*place, name, number)) ++place;
  records.insert(place, TriggerRecord::of_fields({std::string(name), std::string(number)}));
  if (records.size() > kMaxAuthSenders) return "ERROR:Authenticate users exceeded max limit 20.";
  return rewrite_trigger_file(kAuthenticateListFile, records) ? "SUCCESS" : "ERROR";
}

std::string auth_sender_delete(std::string_view name, std::string_view number) {
  TriggerFile file;
  if (!read_trigger_file(kAuthenticateListFile, &file)) return "ERROR";
  std::vector<TriggerRecord> kept;
  for (const TriggerRecord& r : file.records) {
    if (!same_sender(r, name, number)) kept.push_back(r);
  }
  if (kept.size() == file.records.size()) return "ERROR";
  return rewrite_trigger_file(kAuthenticateListFile, kept) ? "SUCCESS" : "ERROR";
}
