/*
 * Carries out the address-book, group and preconfigured-message actions on an ActionObject whose
 * fields are already filled in. The handlers share the global address book and work through small
 * helpers that hide whether it is sorted by name or by number. A deletion also updates the trigger
 * store, so that triggers do not keep naming a contact or group that is gone. The address book is
 * saved once at the end of a handler, and only when something changed.
 */
#include "msgcore/triggers/action_handlers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "msgcore/addressbook/addressbook.h"
#include "msgcore/addressbook/groups.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/jobs/utilities.h"
#include "msgcore/triggers/trigger_records.h"
#include "msgcore/triggers/trigger_store.h"

static constexpr const char* kSource = "messageprocessor";

namespace {

// A failed save is logged and nothing is rolled back: the change stays in memory.
void save_changes() {
  if (std::strcmp(addrbook_save(), "SUCCESS") != 0) SLOG_D(3, "Address book not saved after the change");
}

using Contacts = std::vector<std::pair<std::string, std::string>>;  // (name, number)

// Makes its own copies of the strings, so callers can delete the entries while they walk the list.
Contacts contacts_of(const std::vector<address_entry*>& entries) {
  Contacts out;
  for (const address_entry* e : entries) out.emplace_back(entry_name(*e), entry_number(*e));
  return out;
}

// The contacts of a name as the address book's order compares names: without
// regard to case in name order (the entries under the name's key), exactly in
// number order.
Contacts contacts_of_name(const std::string& name) {
  // In number order the keys are numbers, so a name cannot be looked up as a key and has to be
  // searched for.
  if (g_addrbook.sort_by_number) return contacts_of(addrbook_entries_by_name(name));
  Contacts out;
  index_node* node = addrbook_find_key(name);
  for (const address_entry* e = node != nullptr ? node->entries.get() : nullptr; e; e = e->next.get())
    out.emplace_back(entry_name(*e), entry_number(*e));
  return out;
}

// Deletes one contact and what the trigger store says of it; true when it was deleted.
bool delete_contact(const std::string& name, const std::string& number) {
  // The trigger store is touched only after the address book reports the deletion; otherwise it
  // would forget a contact that still exists.
  if (addrbook_delete_entry(name, number) != 1) return false;
  trigger_store_forget_contact(name, number);
  return true;
}

// Deletes under the stored spelling, which may differ in case from the name asked for. The first
// failure ends the loop, but earlier deletions are still saved: if the second of three fails, the
// first is gone and the third stays.
void delete_contacts_of_name(const std::string& name) {
  bool changed = false;
  for (const auto& [stored_name, number] : contacts_of_name(name)) {
    if (!delete_contact(stored_name, number)) break;
    changed = true;
  }
  if (changed) save_changes();
}

// The sort field is the key and the other field picks the entry below it. In name order "Ann"
// finds the node and "555" the entry; in number order the roles swap.
address_entry* find_contact(const std::string& name, const std::string& number) {
  const bool by_number = g_addrbook.sort_by_number != 0;
  index_node* node = addrbook_find_key(by_number ? number : name);
  return node != nullptr ? addrbook_find_entry(node, by_number ? name : number) : nullptr;
}

bool add_contact(const std::string& name, const std::string& number) {
  index_node* node = g_addrbook.sort_by_number ? addrbook_add_entry(number, name, "")
                                               : addrbook_add_entry(name, number, "");
  return node != nullptr;
}

// The contact a group gets: the one with this name and number, or without a
// number the first contact of the name.
address_entry* member_to_add(const std::string& name, const std::string& number) {
  if (!number.empty()) return find_contact(name, number);
  Contacts first = contacts_of_name(name);
  // The list holds copies, so the entry itself is looked up again; a group needs the pointer.
  return first.empty() ? nullptr : find_contact(first[0].first, first[0].second);
}

}  // namespace

void do_nothing(ActionObject&) { SLOG_D(3, "No action required."); }

void del_entry(ActionObject& o) {
  SLOG_D(3, "Action = Delete Entry.");
  if (delete_contact(o.name, o.number)) save_changes();
}

void del_number(ActionObject& o) {
  SLOG_D(3, "Action = Delete Number.");
  // Several contacts may share the number; the first one is deleted and the others stay.
  Contacts first = contacts_of(addrbook_entries_by_number(o.number));
  if (!first.empty() && delete_contact(first[0].first, first[0].second)) save_changes();
}

void del_name(ActionObject& o) {
  SLOG_D(3, "Action = Delete Name.");
  delete_contacts_of_name(o.name);
}

void del_grp(ActionObject& o) {
  SLOG_D(3, "Action = Delete Group.");
  // Any result but 0 leaves both the trigger store and the saved address book as they were.
  if (group_delete(o.group, false) != 0) return;
  trigger_store_forget_group(o.group);
  save_changes();
}

void add_entry(ActionObject& o) {
  SLOG_D(3, "Action = Add Entry.");
  if (add_contact(o.name, o.number)) save_changes();
}

void add_grp(ActionObject& o) {
  SLOG_D(3, "Action = Add Group.");
  if (o.group.empty()) {
    std::fprintf(stderr, "In group_name == 0\n");
    return;
  }
  // The order matters: the group comes first, then the contact, then the membership, which looks
  // up the contact just added. A null result here does not stop the later steps.
  bool changed = group_add(o.group) != nullptr;
  if (!o.number.empty()) {
    std::fprintf(stderr, "In number != 0\n");
    // The call stands left of the || so that it runs even when changed is already true.
    changed = add_contact(o.name, o.number) || changed;
  }
  if (!o.name.empty()) {
    std::fprintf(stderr, "In name != 0\n");
    address_entry* entry = member_to_add(o.name, o.number);
    // The error text is set, but a group or contact added above is kept and still saved.
    if (entry == nullptr) set_result_text("ERROR:Key Not Found");
    changed = (entry != nullptr && group_add_member(o.group, entry) == 0) || changed;
  }
  std::fprintf(stderr, "%s() - Group Name - %s; Name - %s; Number - %s - %s\n", "add_grp",
               o.group.c_str(), o.name.c_str(), o.number.c_str(), result_text);
  if (changed) save_changes();
}

void add_preconf_sms(ActionObject& o) {
  SLOG_D(3, "Action = Add preconfigured sms.");
  std::string reply = preconf_add(o.encoding_field, o.text, kEmptyList);
  if (reply != "SUCCESS") SLOG_D(3, "Preconfigured message not added: %s", reply.c_str());
}

