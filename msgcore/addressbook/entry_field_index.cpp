// Open addressing with linear probing over a power-of-two table, at most three
// quarters full; removal shifts the following links back, so that no probe
// sequence is ever cut by a hole. At 20,000 contacts the table has 32,768
// slots (128 KB).
#include "msgcore/addressbook/entry_field_index.h"

#include <cstdint>


namespace {

constexpr std::size_t kFirstSize = 64;

bool over_full(std::size_t links, std::size_t slots) { return links * 4 > slots * 3; }

}  // namespace

std::size_t entry_field_index::hash(std::string_view text) {
  std::uint64_t h = 1469598103934665603ULL;  // FNV-1a
  for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  return static_cast<std::size_t>(h ^ (h >> 32));
}

void entry_field_index::reserve(std::size_t links) {
  std::size_t slots = slots_.empty() ? kFirstSize : slots_.size();
  while (over_full(links, slots)) slots *= 2;
  if (slots != slots_.size()) rehash(slots);
}

void entry_field_index::rehash(std::size_t slots) {
  std::vector<std::uint32_t> old(slots, kFree);
  old.swap(slots_);
  for (std::uint32_t h : old)
    if (h != kFree) place(static_cast<address_entry*>(book_pool::object_at(h)));
}

void entry_field_index::place(address_entry* entry) {
  std::size_t i = home(field_of(entry));
  while (slots_[i] != kFree) i = (i + 1) & mask();
  slots_[i] = book_pool::handle_of(entry);
}

void entry_field_index::insert(address_entry* entry) {
  place(entry);
  ++count_;
}

void entry_field_index::erase(const address_entry* entry) {
  if (count_ == 0) return;
  const std::uint32_t handle = book_pool::handle_of(entry);
  std::size_t hole = home(field_of(entry));
  while (slots_[hole] != handle) {
    if (slots_[hole] == kFree) return;
    hole = (hole + 1) & mask();
  }
  slots_[hole] = kFree;
  --count_;
  // Move back every later link of the run whose home does not lie between
  // the hole and its slot (cyclically): it could no longer be found.
  for (std::size_t i = (hole + 1) & mask(); slots_[i] != kFree; i = (i + 1) & mask()) {
    std::size_t h = home(field_of(entry_at(i)));
    bool reachable = hole <= i ? (hole < h && h <= i) : (hole < h || h <= i);
    if (reachable) continue;
    slots_[hole] = slots_[i];
    slots_[i] = kFree;
    hole = i;
  }
}

void entry_field_index::clear() {
  std::vector<std::uint32_t>().swap(slots_);
  count_ = 0;
}
