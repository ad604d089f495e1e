// Every entry, by its number in the order of a job file's recipients, so that
// a send to the whole book takes its numbers as they stand instead of sorting
// 20,000 of them. Holds links only; the tree owns the entries, whose numbers
// never change in place. The address book keeps it in step with every insert,
// delete and clear.
//
// After a clear, inserts are only appended and the list is sorted once, when
// it is next read (a load inserts thousands); while it is sorted, an insert
// goes straight to its place.
#pragma once

#include <cstddef>
#include <vector>

#include "msgcore/addressbook/address_entry.h"

class number_order {
 public:
  // Room for this many links; may throw std::bad_alloc, and then nothing
  // has changed.
  void reserve(std::size_t links);
  std::size_t size() const { return links_.size(); }
  // Adds a link; the caller has reserved room for it, so it cannot fail.
  void insert(address_entry* entry);
  // Removes the link to this very entry, if it is there.
  void erase(const address_entry* entry);
  void clear();
  // The entries in recipient order of their numbers as a job file holds them
  // (cut to 50 characters); entries with the same number in no particular
  // order. Sorts first when needed.
  const std::vector<address_entry*>& entries();

 private:
  std::vector<address_entry*> links_;
  bool sorted_ = false;  // in order, and inserts keep it so
};
