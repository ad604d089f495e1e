// /var/config/trigger_broadcast: broadcast triggers (at most 100), seven
// fields: encoding field, priority, keyword (unique, without regard to case),
// text, group list, "YES"/"NO", sender list. Also the record count of any
// store file.
#include <string>

#include "msgcore/core/srvlog.h"
#include "msgcore/triggers/trigger_store.h"
#include "msgcore/triggers/trigger_store_file.h"

static constexpr const char* kSource = "Parse_Cgi";

namespace {

constexpr size_t kMaxBroadcastTriggers = 100;
constexpr size_t kKeywordField = 2;
constexpr const char* kExists = "ERROR:Broadcast Trigger Already Exists.";

// A record given by the web interface must keep its keyword when the file is
// next rewritten (records without one are dropped then).
bool usable_content(const TriggerRecord& r) { return r.fields.size() > kKeywordField; }

}  // namespace

std::string trigger_count_records(const char* path) {
  TriggerFile file;
  if (!read_trigger_file(path, &file)) return "ERROR";
  return std::to_string(file.records.size());
}

std::string trigger_add_broadcast(std::string_view keyword, std::string_view content) {
  TriggerFile file;
  if (!read_trigger_file(kTriggerBroadcastFile, &file)) return "ERROR";
  std::vector<TriggerRecord> kept = records_with_fields(file, kKeywordField + 1);
  for (const TriggerRecord& r : kept) {
    if (equal_ignoring_case(r.fields[kKeywordField], keyword)) return kExists;
  }
  TriggerRecord added = TriggerRecord::of_content_after_separator(content);
  if (!usable_content(added)) {
    SLOG_D(3, "Broadcast trigger without a keyword field refused");
    return "ERROR";
  }
  if (kept.size() >= kMaxBroadcastTriggers) {
    SLOG_D(3, "Broadcast trigger not added: %zu triggers already", kept.size());
    return "ERROR";
  }
  kept.push_back(std::move(added));
  return rewrite_trigger_file(kTriggerBroadcastFile, kept) ? "SUCCESS" : "ERROR";
}

std::string trigger_edit_broadcast(int record, std::string_view keyword, std::string_view content) {
  TriggerFile file;
  if (!read_trigger_file(kTriggerBroadcastFile, &file)) return "ERROR";
  TriggerRecord edited = TriggerRecord::of_content_after_separator(content);
  if (!usable_content(edited)) {
    SLOG_D(3, "Broadcast trigger without a keyword field refused");
    return "ERROR";
  }
  std::vector<TriggerRecord> kept = records_with_fields(file, kKeywordField + 1);
  bool found = false;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (static_cast<int>(i + 1) == record) {
      kept[i] = edited;
      found = true;
    } else if (equal_ignoring_case(kept[i].fields[kKeywordField], keyword)) {
      return kExists;
    }
  }
  if (!found) return "SUCCESS";  // no such record: the file stays as it was
  return rewrite_trigger_file(kTriggerBroadcastFile, kept) ? "SUCCESS" : "ERROR";
}

std::string trigger_delete_broadcast(int record) {
  return delete_trigger_record(kTriggerBroadcastFile, record);
}
