/*
 * Builds, edits and frees contacts, each in one pool block: the entry, its key, its other field,
 * then a place for the description. make() fixes the size of that place; set_description() fills
 * it with text or with a pointer to a heap block, and description_apart_ tells which of the two it
 * holds.
 */
#include "msgcore/addressbook/address_entry.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "msgcore/addressbook/book_pool.h"

namespace {

constexpr std::size_t kTextMax = 255;
static_assert(sizeof(address_entry) + 3 * kTextMax <= book_pool::kLargest, "every entry fits the pool");

std::uint8_t text_length(std::string_view text) {
  if (text.size() > kTextMax) throw std::bad_alloc();
  return static_cast<std::uint8_t>(text.size());
}

}  // namespace

entry_ptr address_entry::make(std::string_view key, std::string_view other, std::string_view description) {
  const std::uint8_t k = text_length(key), o = text_length(other), d = text_length(description);
  // Room for the description, and at least for the pointer to a longer one.
  const std::uint8_t room = d < sizeof(char*) ? static_cast<std::uint8_t>(sizeof(char*)) : d;
  void* block = book_pool::allocate(sizeof(address_entry) + k + o + room);
  entry_ptr e(new (block) address_entry);
  e->key_len_ = k;
  e->other_len_ = o;
  e->description_len_ = d;
  e->room_ = room;
  key.copy(e->text(), k);
  other.copy(e->text() + k, o);
  description.copy(e->description_place(), d);
  return e;
}

const char* address_entry::apart_text() const {
  const char* apart;
  // The pointer lies behind texts of varying length, so it may be unaligned and is copied out by
  // bytes.
  std::memcpy(&apart, description_place(), sizeof apart);
  return apart;
}

std::string_view address_entry::description() const {
  return {description_apart_ ? apart_text() : description_place(), description_len_};
}

void address_entry::set_description(std::string_view description) {
  const std::uint8_t d = text_length(description);
  char* apart = nullptr;
  // An entry made with 3 bytes has room for 8: a text of 20 goes to the heap, a later one of 5
  // returns to the block. Nothing in the entry has changed yet if malloc fails.
  if (d > room_) {
    apart = static_cast<char*>(std::malloc(d));
    if (apart == nullptr) throw std::bad_alloc();
    std::memcpy(apart, description.data(), d);
  }
  // The old block goes last: the new text may be a view of it.
  const char* old_apart = description_apart_ ? apart_text() : nullptr;
  if (apart != nullptr)
    std::memcpy(description_place(), &apart, sizeof apart);
  else
    std::char_traits<char>::move(description_place(), description.data(), d);
  std::free(const_cast<char*>(old_apart));
  description_apart_ = apart != nullptr;
  description_len_ = d;
}

address_entry::~address_entry() {
  if (description_apart_) std::free(const_cast<char*>(apart_text()));
  // Each step detaches the rest before freeing an entry, so a long list causes no deep recursion.
  entry_ptr n = std::move(next);
  while (n) n = std::move(n->next);
}

void entry_free::operator()(address_entry* entry) const {
  // Computed from lengths kept in the entry, hence before its destructor runs.
  const std::size_t bytes = entry->block_bytes();
  entry->~address_entry();
  book_pool::release(entry, bytes);
}
