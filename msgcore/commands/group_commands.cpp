// The group commands: the group list and a group's members page by page,
// creating, filling, emptying, deleting and renaming groups.
#include <cstdio>

#include "msgcore/addressbook/addressbook.h"
#include "msgcore/addressbook/groups.h"
#include "msgcore/commands/command_handlers.h"
#include "msgcore/commands/contact_fields.h"
#include "msgcore/commands/response_file.h"
#include "msgcore/commands/trigger_references.h"

namespace {

constexpr int kPageSize = 10;

}  // namespace

// Groups start to the end of start's ten (start 1: 1-10, start 15: 15-20).
std::string get_groups(CommandFields& f) {
  std::optional<std::string_view> field = f.field();
  int start = field ? command_number(*field) : 1;
  if (start < 1) start = 1;
  // Integer division gives the next multiple of ten above start: 15 / 10 * 10 + 10 = 20. A start
  // of 10 also gives 20, so that page can hold eleven names. The sum is a long long because a
  // start near INT_MAX would overflow an int.
  const long long last = static_cast<long long>(start) / kPageSize * kPageSize + kPageSize;
  ResponseFile out;
  if (!out.open()) return "ERROR";
  for (int p = start; p <= last && p <= g_addrbook.group_count; ++p)
    out.group_line(g_addrbook.groups[static_cast<std::size_t>(p - 1)]->name);
  out.group_closing(g_addrbook.group_count);
  return out.finish();
}

// Name and start; or name, a field that is not used, and start. The closing
// record always gives the group's member count (0 for an unknown group).
std::string get_group(CommandFields& f) {
  std::optional<std::string_view> name = f.field(), start_field;
  if (name) start_field = f.field();
  if (!start_field) return result_text;
  if (std::optional<std::string_view> third = f.field()) start_field = third;
  const int start = command_number(*start_field);
  ResponseFile out;
  if (!out.open()) return "ERROR";
  address_group* group = group_find(*name);
  if (group == nullptr) {
    out.closing(0);
    // An unknown group still counts as success, but the reply is the word and not the file's path.
    return out.finish() == kResponseFile ? "SUCCESS" : "ERROR";
  }
  std::fprintf(stderr, "Display Individual to file\n");
  // Unlike in get_groups, start is not raised to 1. A start of -3 walks places -3 to 6 and writes
  // members 1 to 6 at most, since places below 1 use up the page without being written.
  for (int p = start; p - start < kPageSize && p <= group->member_count(); ++p)
    if (p >= 1) out.entry(*group->members[static_cast<std::size_t>(p - 1)]);
  out.closing(group->member_count());
  return out.finish();
}

// Creates the group before reading its members as name and number pairs, so the group stays when a
// pair is incomplete or a contact is unknown.
std::string add_groups(CommandFields& f) {
  std::optional<std::string_view> name = f.field();
  if (!name) return result_text;
  if (const char* error = group_name_width_error(*name)) return error;
  if (g_addrbook.group_count >= kMaxGroups) return "ERROR:Maximum of 50 groups has reached";
  address_group* group = group_add(*name);
  if (group == nullptr) return result_text;
  set_result_text("SUCCESS");
  while (std::optional<std::string_view> member = f.field()) {
    // In a name's place this word ends the command; fields after it are not read.
    if (*member == "[null]") {
      group_add_all_entries(group);
      return "SUCCESS";
    }
    std::optional<std::string_view> number = f.field();
    if (!number) return result_text;
    if (address_entry* entry = find_contact(*member, *number)) group_add_member(group, entry);
  }
  return result_text;
}

// Adds contacts to an existing group. The loop ends only by returning: an incomplete pair is also
// the normal end of the list.
std::string add_group(CommandFields& f) {
  std::optional<std::string_view> name = f.field();
  if (!name) return result_text;
  address_group* group = group_find(*name);
  if (group == nullptr) return result_text;
  for (;;) {
    std::optional<std::string_view> member = f.field(), number;
    if (member) number = f.field();
    if (!number) return result_text;
    ContactKey k = contact_key(*member, *number);
    index_node* node = addrbook_find_key(k.key);
    if (node == nullptr) continue;  // an unknown name is passed over
    address_entry* entry = addrbook_find_entry(node, k.other);
    // The key is known, but not with this second part. The command stops, and members added by
    // earlier pairs stay.
    if (entry == nullptr) return "ERROR";
    group_add_member(group, entry);
  }
}

// Takes the listed contacts out of one group. Pairs that match no contact are skipped, and the
// reply is still SUCCESS.
std::string del_group(CommandFields& f) {
  std::optional<std::string_view> name = f.field();
  if (!name) return "ERROR";
  address_group* group = group_find(*name);
  if (group == nullptr) return result_text;
  for (;;) {
    std::optional<std::string_view> member = f.field(), number;
    if (member) number = f.field();
    if (!number) break;
    if (address_entry* entry = find_contact(*member, *number)) group_remove_member(group, entry);
  }
  return "SUCCESS";
}

// Replies SUCCESS even when no name matched or a deletion failed.
std::string del_groups(CommandFields& f) {
  while (std::optional<std::string_view> name = f.field()) {
    std::fprintf(stderr, "Entered groups :%.*s\n", static_cast<int>(name->size()), name->data());
    address_group* group = group_find(*name);
    if (group == nullptr) continue;
    // The trigger records hold the group's own spelling of its name.
    std::string stored = group->name;
    // The trigger records are changed only after a successful deletion, and from the copy, because
    // group may no longer be valid after this call.
    if (group_delete(stored, false) != 0) continue;
    std::fprintf(stderr, "SUCCESS\n");
    forget_group_in_triggers(stored);
  }
  return "SUCCESS";
}

// The reply is whatever result_text holds after the rename.
std::string edit_groups(CommandFields& f) {
  std::optional<std::string_view> old_name = f.field(), new_name;
  if (old_name) new_name = f.field();
  if (!new_name) return "ERROR";
  if (const char* error = group_name_width_error(*new_name)) return error;
  group_rename(*old_name, *new_name);  // which tells the trigger store of the new name
  return result_text;
}
