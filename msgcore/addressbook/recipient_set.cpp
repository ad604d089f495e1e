#include "msgcore/addressbook/recipient_set.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

}  // namespace

bool recipient_order::operator()(const std::string& a, const std::string& b) const {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char ca = fold(static_cast<unsigned char>(a[i]));
    unsigned char cb = fold(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;  // same text but for letter case: exact bytes decide
}

namespace {

std::size_t hash_text(std::string_view s) {
  std::uint64_t h = 1469598103934665603ULL;
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

std::string_view cut(std::string_view number) {
  return number.size() > kRecipientNumberMax ? number.substr(0, kRecipientNumberMax) : number;
}

}  // namespace

std::size_t recipient_set::find_slot(std::string_view number) const {
  const std::size_t mask = table_.size() - 1;
  std::size_t i = hash_text(number) & mask;
  while (table_[i] != 0 && numbers_[table_[i] - 1] != number) i = (i + 1) & mask;
  return i;
}

void recipient_set::rebuild_table(std::size_t slots) const {
  std::vector<std::uint32_t> fresh(slots, 0);
  table_.swap(fresh);
  table_stale_ = false;
  for (std::size_t k = 0; k < numbers_.size(); ++k)
    table_[find_slot(numbers_[k])] = static_cast<std::uint32_t>(k + 1);
}

bool recipient_set::add(std::string_view number) {
  number = cut(number);
  if (number.empty()) return false;
  try {
    return insert(number);
  } catch (const std::bad_alloc&) {
    return false;  // not added; the set stays as it was
  }
}

// Every step that can fail comes before the set changes.
bool recipient_set::insert(std::string_view number) {
  if (table_.empty() || table_stale_) rebuild_table(table_.empty() ? 64 : table_.size());
  if (table_[find_slot(number)] != 0) return false;
  if ((numbers_.size() + 1) * 2 > table_.size()) rebuild_table(table_.size() * 2);
  numbers_.emplace_back(number);
  table_[find_slot(number)] = static_cast<std::uint32_t>(numbers_.size());
  if (numbers_.size() > 1 && recipient_order()(numbers_.back(), numbers_[numbers_.size() - 2]))
    ordered_ = false;
  return true;
}

bool recipient_set::add_from_addrbook(std::string_view number) {
  if (full()) return false;
  return add(number);
}

bool recipient_set::contains(std::string_view number) const {
  if (table_.empty()) return false;
  if (table_stale_) {
    try {
      rebuild_table(table_.size());
    } catch (const std::bad_alloc&) {
      return std::find(numbers_.begin(), numbers_.end(), cut(number)) != numbers_.end();
    }
  }
  return table_[find_slot(cut(number))] != 0;
}

void recipient_set::clear() {
  numbers_.clear();
  table_.clear();
  table_stale_ = false;
  ordered_ = true;
}

void recipient_set::reserve(std::size_t numbers) {
  try {
    numbers_.reserve(numbers);
    std::size_t slots = table_.empty() ? 64 : table_.size();
    while (slots < numbers * 2) slots *= 2;
    if (slots != table_.size() || table_stale_) rebuild_table(slots);
  } catch (const std::bad_alloc&) {
    // Only a hint: the set grows as numbers come.
  }
}

namespace {

// The first 16 characters of a number, folded, as two big-endian integers:
// comparing them orders numbers as recipient_order does, up to a tie.
struct sort_key {
  std::uint64_t hi = 0, lo = 0;
  std::uint32_t index = 0;
};

sort_key make_key(const std::string& n, std::uint32_t index) {
  sort_key k;
  k.index = index;
  for (std::size_t i = 0; i < 16; ++i) {
    std::uint64_t c = 0;
    if (i < n.size()) {
      unsigned char u = static_cast<unsigned char>(n[i]);
      c = (u >= 'A' && u <= 'Z') ? u + ('a' - 'A') : u;
    }
    if (i < 8)
      k.hi = (k.hi << 8) | c;
    else
      k.lo = (k.lo << 8) | c;
  }
  return k;
}

}  // namespace

void recipient_set::put_in_order() const {
  if (ordered_) return;
  try {
    sort_by_keys();
  } catch (const std::bad_alloc&) {
    std::sort(numbers_.begin(), numbers_.end(), recipient_order());  // in place, slower
  }
  table_stale_ = true;  // indexes moved; rebuilt when next needed
  ordered_ = true;
}

void recipient_set::sort_by_keys() const {
  std::vector<sort_key> keys;
  keys.reserve(numbers_.size());
  for (std::size_t i = 0; i < numbers_.size(); ++i)
    keys.push_back(make_key(numbers_[i], static_cast<std::uint32_t>(i)));
  const auto& numbers = numbers_;
  std::sort(keys.begin(), keys.end(), [&](const sort_key& a, const sort_key& b) {
    if (a.hi != b.hi) return a.hi < b.hi;
    if (a.lo != b.lo) return a.lo < b.lo;
    return recipient_order()(numbers[a.index], numbers[b.index]);
  });
  std::vector<std::string> sorted;
  sorted.reserve(numbers_.size());
  for (const sort_key& k : keys) sorted.push_back(std::move(numbers_[k.index]));
  numbers_.swap(sorted);
}

recipient_set::const_iterator recipient_set::begin() const {
  put_in_order();
  return numbers_.begin();
}

recipient_set::const_iterator recipient_set::end() const {
  put_in_order();
  return numbers_.end();
}

bool recipient_set::write_records(std::FILE* out) const {
  if (out == nullptr) return false;
  char record[kRecipientRecordSize];
  put_in_order();
  for (const std::string& n : numbers_) {
    std::memset(record, 0, sizeof record);
    std::memcpy(record, n.data(), n.size());
    if (std::fwrite(record, 1, sizeof record, out) != sizeof record) return false;
  }
  return true;
}

int recipient_set::load_numbers(std::FILE* in) {
  if (in == nullptr) return 0;
  int lines = 0;
  std::string line;
  int c;
  bool pending = false;
  while ((c = std::fgetc(in)) != EOF) {
    pending = true;
    if (c == '\n') {
      add(line);
      line.clear();
      ++lines;
      pending = false;
    } else if (line.size() < kRecipientNumberMax) {
      line.push_back(static_cast<char>(c));
    }
  }
  if (pending) {
    add(line);
    ++lines;
  }
  return lines;
}
