#include "msgcore/addressbook/recipient_set.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

}  // namespace

bool recipient_order::operator()(const std::string& a, const std::string& b) const {
  return (*this)(std::string_view(a), std::string_view(b));
}

bool recipient_order::operator()(std::string_view a, std::string_view b) const {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  // Equal bytes fold alike: skip them eight at a time, then one by one.
  std::size_t i = 0;
  for (std::uint64_t x, y; i + 8 <= n; i += 8) {
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) break;
  }
  while (i < n && a[i] == b[i]) ++i;
  for (; i < n; ++i) {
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

std::string_view cut(std::string_view number) { return recipient_number(number); }

}  // namespace

std::size_t recipient_set::find_slot(std::string_view number) const {
  const std::size_t mask = table_.size() - 1;
  std::size_t i = hash_text(number) & mask;
  while (table_[i] != 0 && numbers_[table_[i] - 1] != number) i = (i + 1) & mask;
  return i;
}

void recipient_set::ensure_table(std::size_t numbers) const {
  std::size_t slots = table_.empty() ? 64 : table_.size();
  while (slots < numbers * 2) slots *= 2;
  if (slots != table_.size() || table_stale_) rebuild_table(slots);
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
  ensure_table(numbers_.size() + 1);
  if (table_[find_slot(number)] != 0) return false;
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
  if (numbers_.empty()) return false;
  try {
    ensure_table(numbers_.size());
  } catch (const std::bad_alloc&) {
    return std::find(numbers_.begin(), numbers_.end(), cut(number)) != numbers_.end();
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
    ensure_table(numbers);
  } catch (const std::bad_alloc&) {
    // Only a hint: the set grows as numbers come.
  }
}

namespace {

// The first 16 characters of a number, folded, as two big-endian integers,
// with its length and whether it has capitals: comparing keys orders numbers
// as recipient_order does; only numbers longer than 16 characters or with
// capitals may need their texts to break a tie.
struct sort_key {
  std::uint64_t hi = 0, lo = 0;
  std::uint32_t index = 0;
  std::uint16_t length = 0;
  bool capitals = false;
};

sort_key make_key(std::string_view n, std::uint32_t index) {
  sort_key k;
  k.index = index;
  k.length = static_cast<std::uint16_t>(std::min<std::size_t>(n.size(), 0xffff));
  for (std::size_t i = 0; i < 16; ++i) {
    std::uint64_t c = 0;
    if (i < n.size()) {
      unsigned char u = static_cast<unsigned char>(n[i]);
      k.capitals = k.capitals || (u >= 'A' && u <= 'Z');
      c = fold(u);
    }
    if (i < 8)
      k.hi = (k.hi << 8) | c;
    else
      k.lo = (k.lo << 8) | c;
  }
  return k;
}

// Puts numbers (strings or views) in recipient order: sorts small keys and
// looks at the texts only for a tie that the keys cannot settle. May throw
// std::bad_alloc before any change.
template <typename Text>
void order_by_keys(std::vector<Text>& numbers) {
  std::vector<sort_key> keys;
  keys.reserve(numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i)
    keys.push_back(make_key(numbers[i], static_cast<std::uint32_t>(i)));
  std::sort(keys.begin(), keys.end(), [&](const sort_key& a, const sort_key& b) {
    if (a.hi != b.hi) return a.hi < b.hi;
    if (a.lo != b.lo) return a.lo < b.lo;
    if (a.length <= 16 && b.length <= 16 && !a.capitals && !b.capitals) return a.length < b.length;
    return recipient_order()(std::string_view(numbers[a.index]), std::string_view(numbers[b.index]));
  });
  std::vector<Text> sorted;
  sorted.reserve(numbers.size());
  for (const sort_key& k : keys) sorted.push_back(std::move(numbers[k.index]));
  numbers.swap(sorted);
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

void recipient_set::sort_by_keys() const { order_by_keys(numbers_); }

void recipient_set::add_all_from_addrbook(std::vector<std::string> numbers) {
  for (std::string& n : numbers)
    if (n.size() > kRecipientNumberMax) n.resize(kRecipientNumberMax);
  numbers.erase(std::remove_if(numbers.begin(), numbers.end(), [](const std::string& n) { return n.empty(); }),
                numbers.end());
  // Merged in one step when the union stays within the limit: one by one,
  // no number would then be refused, whatever the order.
  try {
    if (numbers_.size() + numbers.size() <= static_cast<std::size_t>(kRecipientLimit)) {
      merge_in(numbers, kRecipientLimit);
      return;
    }
    std::vector<std::string> given = numbers;  // the order matters if the union is too big
    if (merge_in(given, kRecipientLimit)) return;
  } catch (const std::bad_alloc&) {
    // nothing changed: one by one below
  }
  for (const std::string& n : numbers) add_from_addrbook(n);
}

namespace {

// Puts the numbers in set order without duplicates. Most often they come in
// order: then one pass compares each with the last one kept and closes up
// over the repeated ones.
void order_and_unique(std::vector<std::string>& numbers) {
  const recipient_order before;
  std::size_t kept = numbers.empty() ? 0 : 1, i = kept;
  for (; i < numbers.size(); ++i) {
    if (before(numbers[kept - 1], numbers[i])) {
      if (kept != i) numbers[kept] = std::move(numbers[i]);
      ++kept;
    } else if (numbers[kept - 1] != numbers[i]) {
      break;  // out of order
    }
  }
  const bool in_order = i == numbers.size();
  // Between kept and i lie only numbers moved down or repeated: drop them.
  numbers.erase(numbers.begin() + static_cast<std::ptrdiff_t>(kept), numbers.begin() + static_cast<std::ptrdiff_t>(i));
  if (in_order) return;
  order_by_keys(numbers);
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
}

}  // namespace

// The set and the numbers merged in set order without duplicates, into a new
// list: nothing changes until it is complete, and nothing at all (false) when
// the union would hold more than `most` numbers. The numbers are used up.
bool recipient_set::merge_in(std::vector<std::string>& numbers, std::size_t most) {
  order_and_unique(numbers);
  if (numbers_.empty()) {
    if (numbers.size() > most) return false;
    numbers_.swap(numbers);
    table_stale_ = true;
    ordered_ = true;
    return true;
  }
  put_in_order();
  const recipient_order before;
  std::vector<std::string> merged;
  merged.reserve(numbers_.size() + numbers.size());
  auto old = numbers_.begin();
  for (std::string& n : numbers) {
    while (old != numbers_.end() && before(*old, n)) merged.push_back(*old++);
    if (old != numbers_.end() && *old == n) continue;  // already in the set
    merged.push_back(std::move(n));
  }
  while (old != numbers_.end()) merged.push_back(*old++);
  if (merged.size() > most) return false;
  numbers_.swap(merged);
  table_stale_ = true;
  return true;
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
