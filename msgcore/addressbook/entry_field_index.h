// A hash index beside the prefix tree over one field of every entry, compared
// byte for byte: find by name and find by number cost a few probes whatever
// the book's order, instead of a walk of the tree (the key's own comparison
// folds letter case in name order, and a tree lookup visits a node per
// character group). It holds links only; the tree owns the entries. The
// address book keeps it in step with every insert, delete and clear (loads
// and re-sorts are made of those).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "msgcore/addressbook/address_entry.h"
#include "msgcore/addressbook/book_pool.h"

class entry_field_index {
 public:
  // The field indexed: &address_entry::key or &address_entry::other.
  using field = std::string_view (address_entry::*)() const;
  explicit entry_field_index(field f) : field_(f) {}

  // Room for this many links without regrowing; may throw std::bad_alloc,
  // and then nothing has changed.
  void reserve(std::size_t links);
  // Adds a link; the caller has reserved room for it, so it cannot fail.
  void insert(address_entry* entry);
  // Removes the link to this very entry, if it is there.
  void erase(const address_entry* entry);
  void clear();
  std::size_t size() const { return count_; }

  // Calls visit for every entry whose field equals the text byte for byte,
  // in no particular order.
  template <typename Visit>
  void for_each_match(std::string_view text, Visit visit) const {
    if (count_ == 0) return;
    for (std::size_t i = home(text);; i = (i + 1) & mask()) {
      if (slots_[i] == kFree) return;
      address_entry* e = entry_at(i);
      if (field_of(e) == text) visit(e);
    }
  }

 private:
  std::string_view field_of(const address_entry* e) const { return (e->*field_)(); }
  static std::size_t hash(std::string_view text);
  std::size_t home(std::string_view text) const { return hash(text) & mask(); }
  std::size_t mask() const { return slots_.size() - 1; }
  void place(address_entry* entry);
  void rehash(std::size_t slots);
  address_entry* entry_at(std::size_t slot) const {
    return static_cast<address_entry*>(book_pool::object_at(slots_[slot]));
  }

  static constexpr std::uint32_t kFree = 0;
  field field_;
  // Linear probing over the entries' pool handles (entries come from the
  // book's pool); kFree marks a free slot.
  std::vector<std::uint32_t> slots_;
  std::size_t count_ = 0;
};
