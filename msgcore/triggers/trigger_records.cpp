/*
 * Converts between the bytes of a trigger file and records that hold both their raw content and
 * the fields split from it. Reading takes a length, cuts out that many bytes and splits them;
 * writing uses only the content, so a change made to fields alone would not reach the file. The
 * helpers at the end check that text survives the framing and compare ASCII letters without regard
 * to case or locale.
 */
#include "msgcore/triggers/trigger_records.h"

#include <cstdint>

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// "a^|^^|^b" gives "a" and "", and the unterminated "b" is left out.
std::vector<std::string> split_terminated(std::string_view text, std::string_view separator) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string_view::npos;
       at = text.find(separator, start)) {
    out.emplace_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  return out;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

TriggerRecord TriggerRecord::of_fields(std::vector<std::string> fields) {
  TriggerRecord r;
  // The leading separator also marks where the length's digits end: fields "a" and "b" make 11
  // bytes, written as "11^|^a^|^b^|^".
  r.content = kFieldSeparator;
  for (const std::string& f : fields) {
    r.content += f;
    r.content += kFieldSeparator;
  }
  // Moved only after the loop above has read them into the content.
  r.fields = std::move(fields);
  return r;
}

TriggerRecord TriggerRecord::of_content_after_separator(std::string_view rest) {
  TriggerRecord r;
  r.content = std::string(kFieldSeparator) + std::string(rest);
  r.fields = split_fields(rest);
  return r;
}

const std::string& TriggerRecord::field(size_t index) const {
  // Static, so the reference returned for a missing field stays valid after the call.
  static const std::string empty;
  return index < fields.size() ? fields[index] : empty;
}

TriggerFile parse_trigger_file(std::string_view bytes) {
  TriggerFile file;
  size_t at = 0;
  for (;;) {
    while (at < bytes.size() && is_blank(bytes[at])) ++at;
    uint64_t length = 0;
    size_t digits = 0;
    for (; at < bytes.size() && is_digit(bytes[at]); ++at, ++digits) {
      // Once the length exceeds the whole input, further digits are skipped but not added, which
      // prevents overflow and still ends as torn. With 10 bytes in all, "12345" stops growing at
      // 12.
      if (length <= bytes.size()) length = length * 10 + static_cast<uint64_t>(bytes[at] - '0');
    }
    if (digits == 0 || length == 0) break;
    // Comparing with the bytes left avoids the sum at + length, which could wrap around.
    if (length > bytes.size() - at) {
      file.torn = true;
      break;
    }
    TriggerRecord r;
    r.content = std::string(bytes.substr(at, length));
    std::string_view content(r.content);
    // The first 3 bytes are skipped without a check that they are a separator; content of 3 bytes
    // or fewer has no fields.
    r.fields = split_fields(content.size() > 3 ? content.substr(3) : std::string_view());
    // The fields are copies, not views into the content, so moving the record does not disturb
    // them.
    file.records.push_back(std::move(r));
    at += length;
  }
  return file;
}

std::string format_trigger_file(const std::vector<TriggerRecord>& records) {
  std::string out;
  for (const TriggerRecord& r : records) {
    out += std::to_string(r.content.size());
    out += r.content;
  }
  return out;
}

std::vector<std::string> split_fields(std::string_view rest) {
  return split_terminated(rest, kFieldSeparator);
}

std::vector<std::string> split_items(std::string_view list) {
  return split_terminated(list, kItemSeparator);
}

std::string join_items(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    out += item;
    out += kItemSeparator;
  }
  return out;
}

// "a^|" followed by "^|^" would read back as "a", because the first separator found starts one
// character into the text.
bool fits_in_field(std::string_view text) {
  return text.find(kFieldSeparator) == std::string_view::npos &&
         text.find(kItemSeparator) == std::string_view::npos && !ends_with(text, "^|") &&
         !ends_with(text, "]|");
}

int compare_ignoring_case(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Going through unsigned char makes bytes above 127 sort after ASCII whether or not char is
    // signed.
    unsigned char x = static_cast<unsigned char>(fold(a[i]));
    unsigned char y = static_cast<unsigned char>(fold(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // When one text is the beginning of the other, the shorter sorts first.
  return a.size() < b.size() ? -1 : 1;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && compare_ignoring_case(a, b) == 0;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  // The size test comes first, so a text shorter than the prefix never matches; an empty prefix
  // matches every text.
  return text.size() >= prefix.size() && equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}
