#include "msgcore/triggers/authenticate.h"

#include <string>
#include <vector>

#include "common/logging.h"
#include "msgcore/jobs/utilities.h"
#include "msgcore/triggers/trigger_records.h"
#include "msgcore/triggers/trigger_store.h"
#include "msgcore/triggers/trigger_store_file.h"

static constexpr const char* kSource = "messageprocessor";

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Reduces both to digits (the sender in place) and compares them.
bool same_number(const std::string& listed, char* sender, const char* function) {
  std::string digits = listed;
  remove_non_integers(digits.data());
  digits.resize(std::char_traits<char>::length(digits.c_str()));
  remove_non_integers(sender);
  log_printf(5, "debug: %s: %d: %s: Compare auth number: [%s] to sender number: [%s]", kSource,
             __LINE__, function, digits.c_str(), sender);
  return !digits.empty() && digits == sender;
}

}  // namespace

int authenticate_sender(int action, std::string_view entry, char* sender) {
  if (action == 0 || action == 6 || action == kActionNothing) return action;
  std::vector<std::string> fields = split_fields(entry);
  if (fields.size() < 2 || !starts_with(fields[1], "YES")) return action;
  TriggerFile list;
  if (!read_trigger_file(kAuthenticateListFile, &list)) return kActionNothing;
  int result = kActionNothing;
  for (const TriggerRecord& r : list.records) {
    if (same_number(r.field(1), sender, "authenticate_sender")) result = action;
  }
  return result;
}

int authenticate_sender_bcast_trg(std::string_view yes_no, std::string_view sender_list,
                                  char* sender) {
  if (starts_with(yes_no, "NO")) return 0;
  if (!starts_with(yes_no, "YES")) return kActionNothing;
  std::vector<std::string> items = split_items(sender_list);
  for (size_t number = 1; number < items.size(); number += 2) {
    if (same_number(items[number], sender, "authenticate_sender_bcast_trg")) return 0;
  }
  return kActionNothing;
}
