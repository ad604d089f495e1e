/*
 * Passes address book changes on to the trigger store, so that senders and references there follow
 * deletions and renames. No function here reports failure to its caller: a rename or group removal
 * that returns a negative result leaves only a log line at level 3.
 */
#include "msgcore/commands/trigger_references.h"

#include <string>

#include "msgcore/core/srvlog.h"
#include "msgcore/triggers/trigger_store.h"

static constexpr const char* kSource = "Parse_Cgi";

namespace {

// A contact as the trigger records list it: name "]|[" number "]|[".
std::string contact_reference(std::string_view name, std::string_view number) {
  std::string ref;
  ref.append(name.data(), name.size()).append("]|[");
  ref.append(number.data(), number.size()).append("]|[");
  return ref;
}

void check(int result, const char* what) {
  if (result < 0) SLOG_D(3, "Trigger configuration not updated: %s", what);
}

}  // namespace

void forget_contact_in_triggers(std::string_view name, std::string_view number) {
  trigger_store_forget_contact(name, number);
}

void rename_contact_in_triggers(std::string_view old_name, std::string_view old_number,
                                std::string_view new_name, std::string_view new_number) {
  // The new pair becomes an authorised sender only if deleting the old pair gave "SUCCESS"; the
  // references below are updated either way.
  if (auth_sender_delete(old_name, old_number) == "SUCCESS") auth_sender_add(new_name, new_number);
  check(trigger_update_contact_reference(contact_reference(old_name, old_number),
                                         contact_reference(new_name, new_number), false),
        "contact renamed");
}

void forget_group_in_triggers(std::string_view group_name) {
  check(trigger_store_forget_group(group_name), "group removed");
}
