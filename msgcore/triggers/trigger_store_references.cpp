// Keeping the contacts and groups named in broadcast triggers and
// preconfigured messages in step with the address book after a contact or a
// group was renamed or deleted.
#include <string>

#include "msgcore/core/srvlog.h"
#include "msgcore/triggers/trigger_store.h"
#include "msgcore/triggers/trigger_store_file.h"

static constexpr const char* kSource = "Parse_Cgi";

namespace {

// Broadcast trigger fields (from 0).
constexpr size_t kGroupsField = 4;
constexpr size_t kYesNoField = 5;
constexpr size_t kSendersField = 6;
// Preconfigured message field.
constexpr size_t kPreconfGroupsField = 2;

struct Contact {
  std::string name, number;
};

// A contact reference "name]|[number]|[" as its two items.
Contact contact_of_reference(std::string_view reference) {
  std::vector<std::string> items = split_items(reference);
  Contact c;
  if (!items.empty()) c.name = items[0];
  if (items.size() > 1) c.number = items[1];
  return c;
}

// A contact is the same when the name is equal without regard to case (as
// the address book and the sender list compare names) and the number exactly.
bool same_contact(const Contact& a, std::string_view name, std::string_view number) {
  return equal_ignoring_case(a.name, name) && a.number == number;
}

// The sender list with the pair replaced or dropped; *pairs_left counts the
// pairs that remain.
std::string update_sender_list(const std::string& list, const Contact& old_contact,
                               const Contact* new_contact, int* pairs_left) {
  std::vector<std::string> items = split_items(list);
  std::vector<std::string> out;
  *pairs_left = 0;
  for (size_t i = 0; i < items.size(); i += 2) {
    if (i + 1 >= items.size()) {  // a name without its number stays as it was
      out.push_back(items[i]);
      break;
    }
    if (same_contact(old_contact, items[i], items[i + 1])) {
      if (new_contact == nullptr) continue;
      out.push_back(new_contact->name);
      out.push_back(new_contact->number);
    } else {
      out.push_back(items[i]);
      out.push_back(items[i + 1]);
    }
    ++*pairs_left;
  }
  return out.empty() ? std::string(kEmptyList) : join_items(out);
}

// The group list with the group renamed or dropped (group names are equal
// without regard to case, as the address book has them).
std::string update_group_list(const std::string& list, std::string_view old_group,
                              std::string_view new_group, bool remove) {
  std::vector<std::string> out;
  for (std::string& item : split_items(list)) {
    if (!equal_ignoring_case(item, old_group)) {
      out.push_back(std::move(item));
    } else if (!remove) {
      out.emplace_back(new_group);
    }
  }
  return join_items(out);
}

// Where a store keeps its group lists: the records with fewer fields are
// dropped by the update; with keeps_empty_form the empty list is "[null]]|[".
struct GroupField {
  const char* path;
  size_t field;
  size_t min_fields;
  bool keeps_empty_form;
};

int update_group_field(const GroupField& g, std::string_view old_group, std::string_view new_group,
                       bool remove) {
  TriggerFile file;
  if (!read_trigger_file(g.path, &file)) return -1;
  std::vector<TriggerRecord> kept;
  for (const TriggerRecord& r : records_with_fields(file, g.min_fields)) {
    std::vector<std::string> fields = r.fields;
    std::string& groups = fields[g.field];
    if (!(g.keeps_empty_form && groups == kEmptyList)) {
      groups = update_group_list(groups, old_group, new_group, remove);
      if (g.keeps_empty_form && groups.empty()) groups = kEmptyList;
    }
    kept.push_back(TriggerRecord::of_fields(std::move(fields)));
  }
  return rewrite_trigger_file(g.path, kept) ? 0 : -1;
}

bool refused_name(std::string_view text, bool remove) {
  if (remove || fits_in_field(text)) return false;
  SLOG_D(3, "Reference update refused: [%.*s] holds a record separator",
         static_cast<int>(text.size()), text.data());
  return true;
}

}  // namespace

int trigger_update_contact_reference(std::string_view old_reference,
                                     std::string_view new_reference, bool remove) {
  const Contact old_contact = contact_of_reference(old_reference);
  const Contact new_contact = contact_of_reference(new_reference);
  if (refused_name(new_contact.name, remove) || refused_name(new_contact.number, remove)) return -1;
  TriggerFile file;
  if (!read_trigger_file(kTriggerBroadcastFile, &file)) return -1;
  std::vector<TriggerRecord> kept;
  for (const TriggerRecord& r : records_with_fields(file, kSendersField + 1)) {
    std::vector<std::string> fields(r.fields.begin(), r.fields.begin() + kSendersField + 1);
    if (fields[kSendersField] != kEmptyList) {
      int pairs = 0;
      fields[kSendersField] = update_sender_list(fields[kSendersField], old_contact,
                                                 remove ? nullptr : &new_contact, &pairs);
      // A trigger kept for its listed senders stays closed when the last of
      // them goes: its empty list then refuses everybody.
      if (pairs > 0) fields[kYesNoField] = "YES";
    }
    kept.push_back(TriggerRecord::of_fields(std::move(fields)));
  }
  return rewrite_trigger_file(kTriggerBroadcastFile, kept) ? 1 : -1;
}

int trigger_update_group_reference(std::string_view old_group, std::string_view new_group,
                                   bool remove) {
  if (refused_name(new_group, remove)) return -1;
  const GroupField broadcast = {kTriggerBroadcastFile, kGroupsField, kYesNoField + 1, false};
  return update_group_field(broadcast, old_group, new_group, remove);
}

int preconf_update_group_reference(std::string_view old_group, std::string_view new_group,
                                   bool remove) {
  if (refused_name(new_group, remove)) return -1;
  const GroupField preconf = {kPreconfSmsFile, kPreconfGroupsField, kPreconfGroupsField + 1, true};
  return update_group_field(preconf, old_group, new_group, remove);
}

int trigger_store_rename_group(std::string_view old_group, std::string_view new_group) {
  int broadcast = trigger_update_group_reference(old_group, new_group, false);
  int preconf = preconf_update_group_reference(old_group, new_group, false);
  return broadcast < 0 || preconf < 0 ? -1 : 0;
}

int trigger_store_forget_group(std::string_view group) {
  int broadcast = trigger_update_group_reference(group, "", true);
  int preconf = preconf_update_group_reference(group, "", true);
  return broadcast < 0 || preconf < 0 ? -1 : 0;
}

void trigger_store_forget_contact(std::string_view name, std::string_view number) {
  auth_sender_delete(name, number);
  std::string reference = std::string(name) + std::string(kItemSeparator) + std::string(number) +
                          std::string(kItemSeparator);
  trigger_update_contact_reference(reference, "", true);
}
