/*
 * Parses listings and small data files, passed in as text, into C++ values. Entry listings and
 * trigger records put a decimal byte count before each record, which split_fields then cuts at the
 * separators; group listings and key files go line by line. Both listing parsers start total at -1
 * and succeed only once a MAX_ELEMENTS record has supplied it.
 */
#include "tools/web/records.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace web {
namespace {

constexpr const char* kSep = "^|^";
constexpr size_t kSepLen = 3;

// Fields of "^|^a^|^b^|^": each followed by the separator; a tail without one is dropped.
std::vector<std::string> split_fields(const std::string& content) {
  std::vector<std::string> fields;
  // Content must open with a separator. "^|^Al^|^12^|^" gives "Al" and "12", and two separators in
  // a row give an empty field.
  if (content.compare(0, kSepLen, kSep) != 0) return fields;
  size_t pos = kSepLen;
  for (size_t next; (next = content.find(kSep, pos)) != std::string::npos; pos = next + kSepLen)
    fields.push_back(content.substr(pos, next - pos));
  return fields;
}

// The decimal length at pos; -1 when there is none.
long read_length(const std::string& s, size_t* pos) {
  size_t start = *pos;
  while (*pos < s.size() && std::isdigit(static_cast<unsigned char>(s[*pos]))) ++*pos;
  // Nine digits always fit a long, even one of 32 bits, so strtol cannot overflow here.
  if (*pos == start || *pos - start > 9) return -1;
  return std::strtol(s.substr(start, *pos - start).c_str(), nullptr, 10);
}

// Only digits may follow the prefix, apart from trailing line breaks; otherwise total keeps its
// value and the caller treats the text as ordinary data.
bool read_total(const std::string& text, const char* prefix, long* total) {
  std::string p = prefix;
  if (text.compare(0, p.size(), p) != 0) return false;
  std::string digits = text.substr(p.size());
  while (!digits.empty() && (digits.back() == '\n' || digits.back() == '\r')) digits.pop_back();
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  *total = std::strtol(digits.c_str(), nullptr, 10);
  return true;
}

}  // namespace

bool parse_entry_listing(const std::string& content, std::vector<Entry>* entries, long* total) {
  entries->clear();
  *total = -1;
  size_t pos = 0;
  // The count covers the record's separators but not its own digits: in "17^|^Al^|^12^|^x^|^" the
  // 17 bytes after the number form one record with three fields. The next count follows directly.
  while (pos < content.size()) {
    long count = read_length(content, &pos);
    if (count < 0 || pos + static_cast<size_t>(count) > content.size()) return false;
    std::string record = content.substr(pos, static_cast<size_t>(count));
    pos += static_cast<size_t>(count);
    // Tested before the split, because the total record does not have three fields and would fail
    // the whole listing.
    if (read_total(record, "^|^MAX_ELEMENTS=", total)) continue;
    std::vector<std::string> f = split_fields(record);
    if (f.size() != 3) return false;
    entries->push_back({f[0], f[1], f[2]});
  }
  return *total >= 0;
}

bool parse_group_listing(const std::string& content, std::vector<std::string>* groups, long* total) {
  groups->clear();
  *total = -1;
  std::istringstream in(content);
  std::string line;
  while (std::getline(in, line)) {
    // The first total line ends the listing and anything after it is ignored; each line before it
    // counts as a group, blank ones included.
    if (read_total(line, "MAX_ELEMENTS=", total)) return true;
    groups->push_back(line);
  }
  return false;
}

std::vector<std::vector<std::string>> parse_trigger_records(const std::string& content) {
  std::vector<std::vector<std::string>> records;
  size_t pos = 0;
  while (pos < content.size()) {
    long length = read_length(content, &pos);
    // A bad, zero or overlong count ends the parse but keeps the records already read, whereas
    // parse_entry_listing reports failure.
    if (length <= 0 || pos + static_cast<size_t>(length) > content.size()) break;
    records.push_back(split_fields(content.substr(pos, static_cast<size_t>(length))));
    pos += static_cast<size_t>(length);
  }
  return records;
}

// "a]|[b]|[" gives "a" and "b", and "[null]]|[" gives an empty list. Text after the last "]|[" is
// dropped.
std::vector<std::string> split_list(const std::string& field) {
  std::vector<std::string> items;
  size_t pos = 0;
  for (size_t next; (next = field.find("]|[", pos)) != std::string::npos; pos = next + 3) {
    std::string item = field.substr(pos, next - pos);
    if (item != "[null]") items.push_back(item);
  }
  return items;
}

std::map<std::string, std::string> parse_key_values(const std::string& content) {
  std::map<std::string, std::string> values;
  std::istringstream in(content);
  std::string line;
  while (std::getline(in, line)) {
    // Only the first "=" splits, so "a=b=c" maps "a" to "b=c". A repeated key keeps its last
    // value.
    size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

std::vector<long> parse_numbers(const std::string& content) {
  // Reading stops at the first text that is not a number: "3 7 x 9" gives 3 and 7.
  std::vector<long> numbers;
  std::istringstream in(content);
  long n;
  while (in >> n) numbers.push_back(n);
  return numbers;
}

}  // namespace web
