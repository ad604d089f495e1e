/*
 * Decides whether a sender may use a trigger, returning the action when allowed and 7 when
 * refused. The two checks differ on an unclear mark: an action trigger is checked only when marked
 * "YES", while a broadcast trigger with neither "YES" nor "NO" is refused. Neither keeps state
 * between calls.
 */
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

std::string digits_of(std::string_view number) {
  std::string digits(number);
  // The filter works in place on the C string, so the size is set again from the new terminator;
  // otherwise the comparison would include leftover bytes.
  remove_non_integers(digits.data());
  digits.resize(std::char_traits<char>::length(digits.c_str()));
  return digits;
}

// Compares the digits of both. The sender itself stays as it came: a reply
// or a contact made from it must still reach the same phone.
bool same_number(const std::string& listed, const char* sender, const char* function) {
  const std::string digits = digits_of(listed);
  const std::string sender_digits = digits_of(sender);
  log_printf(5, "debug: %s: %d: %s: Compare auth number: [%s] to sender number: [%s]", kSource,
             __LINE__, function, digits.c_str(), sender_digits.c_str());
  // Without the empty check, a list item without digits would match a sender without digits.
  return !digits.empty() && digits == sender_digits;
}

}  // namespace

int authenticate_sender(int action, std::string_view entry, const char* sender) {
  if (action == 0 || action == 6 || action == kActionNothing) return action;
  std::vector<std::string> fields = split_fields(entry);
  if (fields.size() < 2 || !starts_with(fields[1], "YES")) return action;
  TriggerFile list;
  // An unreadable list refuses the sender rather than letting everyone through.
  if (!read_trigger_file(kAuthenticateListFile, &list)) return kActionNothing;
  int result = kActionNothing;
  for (const TriggerRecord& r : list.records) {
    if (same_number(r.field(1), sender, "authenticate_sender")) result = action;
  }
  return result;
}

int authenticate_sender_bcast_trg(std::string_view yes_no, std::string_view sender_list,
                                  const char* sender) {
  if (starts_with(yes_no, "NO")) return 0;
  if (!starts_with(yes_no, "YES")) return kActionNothing;
  std::vector<std::string> items = split_items(sender_list);
  // Numbers stand at the odd positions: of four items, 1 and 3 are compared.
  for (size_t number = 1; number < items.size(); number += 2) {
    if (same_number(items[number], sender, "authenticate_sender_bcast_trg")) return 0;
  }
  return kActionNothing;
}
