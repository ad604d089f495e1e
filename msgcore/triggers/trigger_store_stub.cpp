// Placeholder until the trigger configuration store is built: nothing is
// read or changed.
#include "msgcore/core/srvlog.h"
#include "msgcore/triggers/trigger_store.h"

static constexpr const char* kSource = "Parse_Cgi";

namespace {

// Answers for the operations that return text: it logs the operation's name and gives the same
// "ERROR" the store gives when a file cannot be read, so callers need no special case.
std::string not_available(const char* operation) {
  SLOG_D(3, "Trigger store operation not carried out (not available): %s", operation);
  return "ERROR";
}

}  // namespace

// The functions from here on have the signatures of those in the store's own sources. A program
// can link this file or those, not both, since each function would be defined twice.
std::string trigger_count_records(const char*) { return not_available("count"); }
std::string trigger_add_broadcast(std::string_view, std::string_view) {
  return not_available("add broadcast trigger");
}
// The store answers "SUCCESS" for a record number that does not exist; here the answer is "ERROR"
// whatever the number.
std::string trigger_edit_broadcast(int, std::string_view, std::string_view) {
  return not_available("edit broadcast trigger");
}
std::string trigger_delete_broadcast(int) { return not_available("delete broadcast trigger"); }
std::string preconf_add(std::string_view, std::string_view, std::string_view) {
  return not_available("add preconfigured message");
}
std::string preconf_edit(int, std::string_view, std::string_view, std::string_view) {
  return not_available("edit preconfigured message");
}
std::string preconf_delete(int) { return not_available("delete preconfigured message"); }
std::string trigger_edit_action(std::string_view, std::string_view, std::string_view,
                                std::string_view) {
  return not_available("edit action trigger");
}
std::string auth_sender_add(std::string_view, std::string_view) {
  return not_available("add authorised sender");
}
// The store also gives "ERROR" when the sender is not in the list, so the result alone does not
// tell the two apart.
std::string auth_sender_delete(std::string_view, std::string_view) {
  return not_available("delete authorised sender");
}
// The three reference updates report failure as -1, as in the store, and log nothing. Success
// differs there (1 for contacts, 0 for groups), so test for a negative result.
int trigger_update_contact_reference(std::string_view, std::string_view, bool) { return -1; }
int trigger_update_group_reference(std::string_view, std::string_view, bool) { return -1; }
int preconf_update_group_reference(std::string_view, std::string_view, bool) { return -1; }
