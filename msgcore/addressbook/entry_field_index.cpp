// Open addressing with linear probing over a power-of-two table, at most three
// quarters full; removal shifts the following links back, so that no probe
// sequence is ever cut by a hole. At 20,000 contacts the table has 32,768
// slots (256 KB).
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
  std::vector<address_entry*> old(slots, nullptr);
  old.swap(slots_);
  for (address_entry* e : old)
    if (e != nullptr) place(e);
}

void entry_field_index::place(address_entry* entry) {
  std::size_t i = home(field_of(entry));
  while (slots_[i] != nullptr) i = (i + 1) & mask();
  slots_[i] = entry;
}

void entry_field_index::insert(address_entry* entry) {
  place(entry);
  ++count_;
}

void entry_field_index::erase(const address_entry* entry) {
  if (count_ == 0) return;
  std::size_t hole = home(field_of(entry));
  while (slots_[hole] != entry) {
    if (slots_[hole] == nullptr) return;
    hole = (hole + 1) & mask();
  }
  slots_[hole] = nullptr;
  --count_;
  // Move back every later link of the run whose home does not lie between
  // the hole and its slot (cyclically): it could no longer be found.
  for (std::size_t i = (hole + 1) & mask(); slots_[i] != nullptr; i = (i + 1) & mask()) {
    std::size_t h = home(field_of(slots_[i]));
    bool reachable = hole <= i ? (hole < h && h <= i) : (hole < h || h <= i);
    if (reachable) continue;
    slots_[hole] = slots_[i];
    slots_[i] = nullptr;
    hole = i;
  }
}

void entry_field_index::clear() {
  std::vector<address_entry*>().swap(slots_);
  count_ = 0;
}
