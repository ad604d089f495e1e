/*
 * Looks a trigger name up in the action store and then in the broadcast store, and returns the
 * first match rebuilt as one text. The two kinds of record hold their keyword in different places,
 * which StoreLayout describes, so a single loop serves both. entry_of puts the fields into the
 * order that build_action_object's helpers read back by position.
 */
#include "msgcore/triggers/trigger_entry.h"

#include <cstdlib>

#include "common/logging.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/triggers/trigger_records.h"
#include "msgcore/triggers/trigger_store.h"
#include "msgcore/triggers/trigger_store_file.h"

static constexpr const char* kSource = "messageprocessor";

namespace {

struct StoreLayout {
  const char* path;
  size_t keyword_field;
  bool broadcast;
};
// The order decides ties: an action trigger wins over a broadcast trigger that matches the same
// name.
constexpr StoreLayout kStores[] = {
    {kTriggerCtrlFile, 1, false},
    {kTriggerBroadcastFile, 2, true},
};

// Coding 0 takes only records of encoding 0, coding 2 also takes encoding 3, and coding 3 takes
// them all.
bool candidate(int record_encoding, int coding) {
  return coding > 2 || record_encoding == coding || (coding == 2 && record_encoding >= 2);
}

// atoi gives 0 for text that is not a number, so "", "x" and "7" all become priority 2.
int priority_of(const std::string& field) {
  int p = std::atoi(field.c_str());
  return p >= 1 && p <= 3 ? p : 2;
}

std::string entry_of(const TriggerRecord& r, const StoreLayout& store) {
  const int encoding = encoding_number(r.field(0));
  std::string entry;
  if (!store.broadcast) {
    for (size_t i = 2; i < r.fields.size(); ++i) entry += r.fields[i] + std::string(kFieldSeparator);
    // No separator follows the encoding, because entry_encoding takes whatever stands after the
    // last one.
    return entry + std::to_string(encoding);
  }
  // Record fields 3 onwards keep their index in the entry, as TRIGGERSMS, encoding and priority
  // fill places 0 to 2; build_broadcast relies on this.
  entry = "TRIGGERSMS^|^" + std::to_string(encoding) + "^|^" + std::to_string(priority_of(r.field(1)));
  for (size_t i = 3; i < r.fields.size(); ++i) entry += std::string(kFieldSeparator) + r.fields[i];
  // The closing separator is needed, since split_fields drops a last piece that lacks one.
  return entry + std::string(kFieldSeparator);
}

}  // namespace

int encoding_number(std::string_view encoding_field) {
  size_t eq = encoding_field.find('=');
  if (eq == std::string_view::npos) return 0;
  return std::atoi(std::string(encoding_field.substr(eq + 1)).c_str());
}

std::optional<std::string> get_trigger_entry_from_file(std::string_view trigger_name, int coding) {
  const std::string name(trigger_name);
  SLOG_D(5, "(trigname:[%s], buff:[%s], enc_type:%d), DELIM:[%s]", name.c_str(), "", coding, "^|^");
  if (name.empty()) return std::nullopt;
  for (const StoreLayout& store : kStores) {
    TriggerFile file;
    if (!read_trigger_file(store.path, &file)) {
      // A missing file of one kind leaves the triggers of the other working.
      SLOG_D(5, "Error opening file: [%s]. Returning NULL.", store.path);
      continue;
    }
    for (const TriggerRecord& r : file.records) {
      if (!candidate(encoding_number(r.field(0)), coding)) continue;
      const std::string& keyword = r.field(store.keyword_field);
      if (store.broadcast) {
        SLOG_D(5, "trg_len:%d, temp_buf:[%s], trigname:[%s], temp:[%s]\n",
               static_cast<int>(r.content.size()), r.content.c_str(), name.c_str(), keyword.c_str());
      }
      // The name may be shorter than the keyword: "sto" finds "STOP", and among several such
      // keywords the first in file order is taken.
      if (!starts_with_ignoring_case(keyword, name)) continue;
      SLOG_D(5, "found trigname:[%s] in temp_buf:[%s]\n", name.c_str(), r.content.c_str());
      std::string entry = entry_of(r, store);
      SLOG_D(5, "returning buff:[%s]", entry.c_str());
      return entry;
    }
  }
  SLOG_D(5, "End of function. Returning NULL.");
  return std::nullopt;
}
