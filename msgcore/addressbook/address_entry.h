// One contact of the address book.
#pragma once

#include <memory>
#include <string>

// A contact. Its fields are held as key, other field and description; which
// of name and number is the key depends on the order in force when the entry
// was inserted (entry_name / entry_number map them back). Key and other field
// never change in place (the tree and the index are built on them): an edit
// of name or number is a new entry; the description may be replaced.
struct address_entry {
  std::string key;
  std::string other;
  std::string description;
  std::unique_ptr<address_entry> next;  // next entry under the same key

  ~address_entry();
};
