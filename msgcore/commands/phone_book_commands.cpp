// The phone-book commands: listing and search page by page, find by number,
// the totals, and adding, deleting and editing entries.
#include <cstdio>

#include "msgcore/addressbook/addressbook.h"
#include "msgcore/addressbook/groups.h"
#include "msgcore/commands/command_handlers.h"
#include "msgcore/commands/contact_fields.h"
#include "msgcore/commands/response_file.h"
#include "msgcore/commands/trigger_references.h"

namespace {

constexpr int kPageSize = kPageEntries;

// Matches of the latest search that was run for its first page; later pages
// of that search report it.
int g_search_total = 0;

std::string list_page(int start) {
  ResponseFile out;
  if (!out.open()) return "ERROR";
  for (int p = start; p - start < kPageSize; ++p) {  // a start near INT_MAX has no page end
    address_entry* e = addrbook_entry_at(p);
    if (e == nullptr) break;
    out.entry(*e);
  }
  out.closing(g_addrbook.entry_count);
  return out.finish();
}

std::string search_page(std::string_view text, int start, bool first_page) {
  ResponseFile out;
  if (!out.open()) return "ERROR";
  int matches = addrbook_search_page(text, start, [&](address_entry& e, int) { out.entry(e); });
  if (matches < 0) {
    out.finish();
    return "ERROR";
  }
  if (first_page) g_search_total = matches;
  if (first_page && matches == 0) {
    out.finish();
    set_result_text("ERROR:Search is Unsuccesful.");
    return result_text;
  }
  out.closing(g_search_total);
  return out.finish();
}

}  // namespace

std::string get_phone_book(CommandFields& f) {
  std::optional<std::string_view> first = f.field();
  if (!first) return result_text;
  std::optional<std::string_view> second = f.field();
  int start = command_number(second ? *second : *first);
  const bool first_page = start <= 1;
  if (start < 1) start = 1;
  return second ? search_page(*first, start, first_page) : list_page(start);
}

std::string get_phone_number(CommandFields& f) {
  std::optional<std::string_view> number = f.field();
  if (!number) return result_text;
  ResponseFile out;
  if (!out.open()) return "ERROR";
  int found = addrbook_find_by_number(*number, out.stream());
  std::string reply = out.finish();
  return found > 0 ? reply : "ERROR";
}

std::string get_total_entries(CommandFields& f) {
  std::optional<std::string_view> object = f.field();
  if (!object) return "ERROR";
  if (*object == "phone_book") {
    set_result_text(std::to_string(g_addrbook.entry_count).c_str());
  } else if (*object == "groups") {
    set_result_text(std::to_string(g_addrbook.group_count).c_str());
  } else if (*object == "trigger") {
    return count_trigger_records(f);
  } else {
    return "ERROR";
  }
  return result_text;
}

std::string add_phone_book(CommandFields& f) {
  if (g_addrbook.entry_count >= kMaxEntries) {
    set_result_text("Exceeded MAX Limit");
    return "ERROR:Maximum of 20,000 entries in Address Book has reached";
  }
  std::optional<std::string_view> name = f.field(), number, description;
  if (name) number = f.field();
  if (number) description = f.field();
  if (!description) return result_text;
  if (const char* error = contact_width_error(*name, *number, *description)) return error;
  ContactKey k = contact_key(*name, *number);
  index_node* node = addrbook_add_entry(k.key, k.other, *description);
  if (node == nullptr) return result_text;
  address_entry* entry = addrbook_find_entry(node, k.other);
  while (std::optional<std::string_view> group = f.field()) group_add_member(*group, entry);
  return result_text;
}

std::string del_phone_book(CommandFields& f) {
  while (std::optional<std::string_view> name = f.field()) {
    std::optional<std::string_view> number = f.field();
    if (!number) return result_text;
    if (addrbook_delete_entry(*name, *number) < 0) return result_text;
    forget_contact_in_triggers(*name, *number);
  }
  return result_text;  // "SUCCESS" after the last pair; nothing done: as the dispatcher set it
}

namespace {

struct ContactEdit {
  std::string_view old_name, old_number, new_name, new_number, description;
};

std::string edit_description(const ContactEdit& c) {
  address_entry* entry = find_contact(c.old_name, c.old_number);
  if (entry == nullptr) return "ERROR:Edit Failed";
  return addrbook_set_description(entry, c.description) == 0 ? "SUCCESS" : result_text;
}

// A new name or number: the new entry takes the old one's place in every
// group, then the old one goes. When the new entry cannot be made, the old
// one stays as it was.
std::string replace_contact(const ContactEdit& c) {
  address_entry* old_entry = find_contact(c.old_name, c.old_number);
  if (old_entry == nullptr || find_contact(c.new_name, c.new_number) != nullptr) return "ERROR:Edit Failed";
  ContactKey k = contact_key(c.new_name, c.new_number);
  --g_addrbook.entry_count;  // an edit is allowed in a full book
  index_node* node = addrbook_add_entry(k.key, k.other, c.description);
  ++g_addrbook.entry_count;
  if (node == nullptr) return result_text;
  group_replace_entry(old_entry, addrbook_find_entry(node, k.other));
  addrbook_delete_entry(c.old_name, c.old_number);
  rename_contact_in_triggers(c.old_name, c.old_number, c.new_name, c.new_number);
  return "SUCCESS";
}

}  // namespace

std::string edit_phone_book(CommandFields& f) {
  std::string_view fields[5];
  if (!f.fields(fields, 5)) return "ERROR";
  ContactEdit c{fields[0], fields[1], fields[2], fields[3], fields[4]};
  if (const char* error = contact_width_error(c.new_name, c.new_number, c.description)) return error;
  if (c.new_name == c.old_name && c.new_number == c.old_number) return edit_description(c);
  return replace_contact(c);
}

std::string sort_address_book(CommandFields& f) {
  if (!f.word()) return result_text;  // the word before the value is not used
  std::optional<std::string_view> value = f.field();
  if (!value) return result_text;
  return addrbook_sort(*value);
}
