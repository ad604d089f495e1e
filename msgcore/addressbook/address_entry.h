// One contact of the address book.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

struct address_entry;
// Frees an entry (and, through its destructor, the entries after it).
struct entry_free {
  void operator()(address_entry* entry) const;
};
using entry_ptr = std::unique_ptr<address_entry, entry_free>;

// A contact. Its fields are held as key, other field and description; which
// of name and number is the key depends on the order in force when the entry
// was inserted (entry_name / entry_number map them back). Key and other field
// never change (the tree and the indexes are built on them): an edit of name
// or number is a new entry; the description may be replaced.
//
// The three texts lie in the entry's own block, right after it, so that a
// contact costs one small block of the book's pool: 20,000 of them are the
// larger part of the server's memory. A description that outgrows its place
// moves to a heap block of its own; the entry itself never moves.
struct address_entry {
  // A new entry holding copies of the texts (the book's widths: 255 bytes at
  // most each). Throws std::bad_alloc when there is no memory or a text is
  // too long.
  static entry_ptr make(std::string_view key, std::string_view other, std::string_view description);

  std::string_view key() const { return {text(), key_len_}; }
  std::string_view other() const { return {text() + key_len_, other_len_}; }
  std::string_view description() const;
  // Throws std::bad_alloc, and then the old description stays.
  void set_description(std::string_view description);

  entry_ptr next;  // next entry under the same key

  // A mark that one walk over the book may set and must clear again.
  bool marked() const { return marked_; }
  void set_marked(bool on) { marked_ = on; }

  ~address_entry();
  address_entry(const address_entry&) = delete;
  address_entry& operator=(const address_entry&) = delete;

 private:
  friend struct entry_free;
  address_entry() = default;
  char* text() { return reinterpret_cast<char*>(this + 1); }
  const char* text() const { return reinterpret_cast<const char*>(this + 1); }
  char* description_place() { return text() + key_len_ + other_len_; }
  const char* description_place() const { return text() + key_len_ + other_len_; }
  const char* apart_text() const;
  std::size_t block_bytes() const { return sizeof(address_entry) + key_len_ + other_len_ + room_; }

  std::uint8_t key_len_ = 0;
  std::uint8_t other_len_ = 0;
  std::uint8_t description_len_ = 0;
  std::uint8_t room_ = 0;          // bytes of the block kept for the description
  bool description_apart_ = false;  // the description's place holds a pointer to its heap block
  bool marked_ = false;
};
