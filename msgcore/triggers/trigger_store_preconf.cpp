// /var/config/preconf_sms: preconfigured messages (at most 100), three
// fields: encoding field, text (unique, without regard to case), group list.
#include <string>

#include "msgcore/core/srvlog.h"
#include "msgcore/triggers/trigger_store.h"
#include "msgcore/triggers/trigger_store_file.h"

static constexpr const char* kSource = "Parse_Cgi";

namespace {

constexpr size_t kMaxPreconfMessages = 100;
constexpr size_t kTextField = 1;
constexpr const char* kExists = "ERROR:Pre Configured message already exists.";

// Fields the record could not give back whole are refused before anything
// changes (a text that arrived by SMS may hold anything).
bool fields_fit(std::string_view encoding_field, std::string_view text, std::string_view groups) {
  if (fits_in_field(encoding_field) && fits_in_field(text) &&
      groups.find(kFieldSeparator) == std::string_view::npos) {
    return true;
  }
  SLOG_D(3, "Preconfigured message refused: a field holds a record separator");
  return false;
}

TriggerRecord preconf_record(std::string_view encoding_field, std::string_view text,
                             std::string_view groups) {
  return TriggerRecord::of_fields(
      {std::string(encoding_field), std::string(text), std::string(groups)});
}

// True when a record other than the one at skip (counted from 1; 0: none)
// holds the text.
bool text_taken(const TriggerFile& file, std::string_view text, size_t skip) {
  for (size_t i = 0; i < file.records.size(); ++i) {
    const TriggerRecord& r = file.records[i];
    if (i + 1 != skip && r.fields.size() > kTextField &&
        equal_ignoring_case(r.fields[kTextField], text)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string preconf_add(std::string_view encoding_field, std::string_view text,
                        std::string_view groups) {
  TriggerFile file;
  if (!read_trigger_file(kPreconfSmsFile, &file)) return "ERROR";
  if (text_taken(file, text, 0)) return kExists;
  if (!fields_fit(encoding_field, text, groups)) return "ERROR";
  if (file.records.size() >= kMaxPreconfMessages) {
    SLOG_D(3, "Preconfigured message not added: %zu messages already", file.records.size());
    return "ERROR";
  }
  file.records.push_back(preconf_record(encoding_field, text, groups));
  return rewrite_trigger_file(kPreconfSmsFile, file.records) ? "SUCCESS" : "ERROR";
}

std::string preconf_edit(int record, std::string_view encoding_field, std::string_view text,
                         std::string_view groups) {
  TriggerFile file;
  if (!read_trigger_file(kPreconfSmsFile, &file)) return "ERROR";
  if (record < 1 || static_cast<size_t>(record) > file.records.size()) return "ERROR";
  if (text_taken(file, text, static_cast<size_t>(record))) return kExists;
  if (!fields_fit(encoding_field, text, groups)) return "ERROR";
  file.records[static_cast<size_t>(record) - 1] = preconf_record(encoding_field, text, groups);
  return rewrite_trigger_file(kPreconfSmsFile, file.records) ? "SUCCESS" : "ERROR";
}

std::string preconf_delete(int record) { return delete_trigger_record(kPreconfSmsFile, record); }
