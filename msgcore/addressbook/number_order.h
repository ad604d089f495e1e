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
#include <cstdint>
#include <vector>

#include "msgcore/addressbook/address_entry.h"
#include "msgcore/addressbook/book_pool.h"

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
  // Puts the entries in recipient order of their numbers as a job file holds
  // them (cut to 50 characters), entries with the same number in no
  // particular order, unless they are already.
  void put_in_order();
  // The entry at this place; in order after put_in_order.
  address_entry* entry(std::size_t i) const { return static_cast<address_entry*>(book_pool::object_at(links_[i])); }

 private:
  std::vector<std::uint32_t> links_;  // pool handles of the entries (they come from the book's pool)
  bool sorted_ = false;  // in order, and inserts keep it so
};
