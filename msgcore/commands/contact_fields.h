// Contacts as the commands name them: always name, then number, mapped to
// the address book's key and other field by the order in force.
#pragma once

#include <string>
#include <string_view>

struct address_entry;

struct ContactKey {
  std::string_view key;
  std::string_view other;
};
ContactKey contact_key(std::string_view name, std::string_view number);

// The entry with this name and number: the key's lookup (which sets the
// result text: "SUCCESS" or "ERROR:Key Not Found"), then the other field.
address_entry* find_contact(std::string_view name, std::string_view number);

// A reply for fields wider than a command may carry into the address book,
// or nullptr when they fit. Nothing is ever cut short.
const char* contact_width_error(std::string_view name, std::string_view number,
                                std::string_view description);
const char* group_name_width_error(std::string_view group_name);
