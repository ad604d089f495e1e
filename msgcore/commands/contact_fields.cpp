/*
 * Maps a name and number to the address book's key order, looks contacts up by it and checks field
 * widths. The returned keys are views, so the caller's texts must outlive them.
 */
#include "msgcore/commands/contact_fields.h"

#include "msgcore/addressbook/addressbook.h"
#include "msgcore/commands/command_tokens.h"

ContactKey contact_key(std::string_view name, std::string_view number) {
  if (g_addrbook.sort_by_number) return {number, name};
  return {name, number};
}

address_entry* find_contact(std::string_view name, std::string_view number) {
  ContactKey k = contact_key(name, number);
  index_node* node = addrbook_find_key(k.key);
  // Null covers both cases: no such key, or a key without this other field.
  return node ? addrbook_find_entry(node, k.other) : nullptr;
}

const char* contact_width_error(std::string_view name, std::string_view number,
                                std::string_view description) {
  // Widths count bytes, and exactly 49 still passes. The first field that is too wide decides the
  // reply.
  if (name.size() > kNameWidth) return "ERROR:Name is longer than 49 characters";
  if (number.size() > kNameWidth) return "ERROR:Number is longer than 49 characters";
  if (description.size() > kDescriptionWidth) return "ERROR:Description is longer than 199 characters";
  return nullptr;
}

const char* group_name_width_error(std::string_view group_name) {
  if (group_name.size() > kNameWidth) return "ERROR:Group name is longer than 49 characters";
  return nullptr;
}
