// The recipient set of one job: the distinct phone numbers it goes to, kept
// in the order the job file lists them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// A number is at most 50 characters; each is written as a 51-byte record.
constexpr std::size_t kRecipientNumberMax = 50;
constexpr std::size_t kRecipientRecordSize = 51;
// Numbers taken from the address book stop being added at this count.
constexpr int kRecipientLimit = 20000;

// Job-file order: character by character with letters compared without regard
// to case, a number before every longer number that begins with it. Numbers
// that differ only in letter case are distinct; their exact bytes order them.
struct recipient_order {
  bool operator()(const std::string& a, const std::string& b) const;
  bool operator()(std::string_view a, std::string_view b) const;
};

// A number as a job file holds it: cut to 50 characters.
inline std::string_view recipient_number(std::string_view number) {
  return number.size() > kRecipientNumberMax ? number.substr(0, kRecipientNumberMax) : number;
}

class recipient_set {
 public:
  // A number given literally in a request: added without the limit. Cut to
  // 50 characters; an empty number or one already present (exact text) is not
  // added. True when the set grew.
  bool add(std::string_view number);
  // A number reached through the address book: as add(), but refused once the
  // set holds kRecipientLimit numbers.
  bool add_from_addrbook(std::string_view number);
  // Numbers reached through the address book, with the same outcome as
  // add_from_addrbook of each in the order given. When they all fit below
  // the limit (their order then does not matter) they are merged in one
  // step, at once if they come in set order.
  void add_all_from_addrbook(std::vector<std::string> numbers);

  int count() const { return static_cast<int>(numbers_.size()); }
  bool full() const { return count() >= kRecipientLimit; }
  bool contains(std::string_view number) const;
  void clear();
  // Room for this many numbers without regrowing.
  void reserve(std::size_t numbers);

  // Writes every number as a 51-byte NUL-padded record, in set order.
  // False on a write error.
  bool write_records(std::FILE* out) const;
  // Adds the numbers of a text file of one number per line (line end
  // removed, cut to 50 characters), without the limit. Returns how many
  // numbers were read (duplicates and empty lines included).
  int load_numbers(std::FILE* in);

  // The numbers in set order.
  using const_iterator = std::vector<std::string>::const_iterator;
  const_iterator begin() const;
  const_iterator end() const;

 private:
  // Numbers are kept in arrival order with a hash table over them for the
  // duplicate test, and put in set order only when they are read out.
  bool insert(std::string_view number);  // may throw std::bad_alloc
  void sort_by_keys() const;              // may throw std::bad_alloc
  std::size_t find_slot(std::string_view number) const;
  // A table for this many numbers, current; may throw std::bad_alloc.
  void ensure_table(std::size_t numbers) const;
  void rebuild_table(std::size_t slots) const;
  void put_in_order() const;
  bool merge_in(std::vector<std::string>& numbers, std::size_t most);  // may throw std::bad_alloc

  mutable std::vector<std::string> numbers_;
  mutable std::vector<std::uint32_t> table_;  // 0: empty slot, else index + 1
  mutable bool ordered_ = true;
  mutable bool table_stale_ = false;  // table_ to be rebuilt after a reorder
};
