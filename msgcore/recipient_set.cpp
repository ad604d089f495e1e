/*
 * Keeps recipient numbers in a set, cut to a fixed maximum length, and moves them between text
 * lines and fixed-size binary records. Adding and looking up make the same cut, so a number that
 * is too long is still found again. Loading goes through the ordinary add, which drops empty and
 * repeated numbers.
 */
#include "msgcore/recipient_set.h"

#include <cstring>

namespace {

// Only ASCII letters change, whatever the locale; other bytes compare by their unsigned value.
unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

}  // namespace

// Compares without letter case first, then by length, then by exact bytes. "Bob" and "bob"
// therefore stay distinct but adjacent, with "Bob" first, and both come before "Bobby".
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

bool recipient_set::add(std::string_view number) {
  if (number.size() > kRecipientNumberMax) number = number.substr(0, kRecipientNumberMax);
  if (number.empty()) return false;
  return numbers_.emplace(number).second;
}

// The limit is tested only on this path; a plain add does not look at it.
bool recipient_set::add_from_addrbook(std::string_view number) {
  if (full()) return false;
  return add(number);
}

bool recipient_set::contains(std::string_view number) const {
  if (number.size() > kRecipientNumberMax) number = number.substr(0, kRecipientNumberMax);
  return numbers_.count(std::string(number)) != 0;
}

bool recipient_set::write_records(std::FILE* out) const {
  if (out == nullptr) return false;
  char record[kRecipientRecordSize];
  for (const std::string& n : numbers_) {
    std::memset(record, 0, sizeof record);
    // The copy relies on the length cut made when the number was added; the zeroed rest pads the
    // record.
    std::memcpy(record, n.data(), n.size());
    if (std::fwrite(record, 1, sizeof record, out) != sizeof record) return false;
  }
  return true;
}

// Returns the lines read, not the numbers added: "12", an empty line and an unterminated "12"
// count as 3 but add one number at most. Characters beyond the maximum are skipped up to the line
// end.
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
