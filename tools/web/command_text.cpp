/*
 * Builds the text of a command from fields that each end with "^|^"; a list is one field whose
 * items each end with "]|[". Values are checked before they are added, since a separator inside
 * one would shift the fields after it. The first problem is kept and the calls can still be
 * chained, so the caller has to test for an error before sending.
 */
#include "tools/web/command_text.h"

namespace web {
namespace {

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The first control character that the field may not hold, or -1.
int forbidden_control(const std::string& value, Lines lines) {
  for (unsigned char c : value) {
    if (c == 0) return 0;
    bool breakish = c == '\n' || c == '\r' || c == '\t';
    if ((c < 0x20 && !(breakish && lines == Lines::allowed)) || c == 0x7F) return c;
  }
  return -1;
}

// A separator whose last character can begin it again ("^|^") is completed
// early by a field that ends with its first part ("^|").
std::string overlapping_head(const std::string& sep) {
  // For "^|^" the match is at k = 1 and the result "^|": a field "a^|" plus its separator reads
  // "a^|^|^", which splits too early. "]|[" has no such overlap. The separator must not be empty,
  // or size() - 1 wraps.
  for (size_t k = sep.size() - 1; k > 0; --k)
    if (sep.compare(0, k, sep, sep.size() - k, k) == 0) return sep.substr(0, sep.size() - k);
  return "";
}

}  // namespace

std::string field_problem(const std::string& value, const std::string& what, size_t max_len, Lines lines,
                          const std::string& separator) {
  if (value.find(separator) != std::string::npos) return what + " cannot contain \"" + separator + "\"";
  std::string head = overlapping_head(separator);
  if (!head.empty() && ends_with(value, head)) return what + " cannot end with \"" + head + "\"";
  int c = forbidden_control(value, lines);
  if (c == '\n' || c == '\r') return what + " cannot contain a line break";
  if (c >= 0) return what + " cannot contain control characters";
  if (value.size() > max_len)
    return what + " is longer than " + std::to_string(max_len) + " characters (" + std::to_string(value.size()) +
           ")";
  return "";
}

bool Command::refuse(const std::string& why) {
  if (error_.empty()) error_ = why;
  return false;
}

Command& Command::field(const std::string& value, const std::string& what, size_t max_len, Lines lines) {
  std::string problem = field_problem(value, what, max_len, lines);
  if (!problem.empty()) refuse(problem);
  else text_ += value + "^|^";
  return *this;
}

Command& Command::required(const std::string& value, const std::string& what, size_t max_len) {
  if (value.empty()) {
    refuse(what + " is required");
    return *this;
  }
  return field(value, what, max_len);
}

Command& Command::list(const std::vector<std::string>& items, const std::string& what, size_t item_max,
                       bool null_when_empty) {
  std::string joined;
  for (const std::string& item : items) {
    std::string problem = field_problem(item, what, item_max, Lines::single, "]|[");
    // An item must be free of both separators, because the list is itself a field.
    if (problem.empty()) problem = field_problem(item, what, item_max, Lines::single);
    if (!problem.empty()) {
      refuse(problem);
      return *this;
    }
    joined += item + "]|[";
  }
  // Two items give "A]|[B]|["; this stands for none where the command wants the field filled.
  if (joined.empty() && null_when_empty) joined = "[null]]|[";
  return field(joined, what, 65536);
}

Command& Command::raw(const std::string& text) {
  // Unchecked and without a separator added: only for text the code itself has made or verified.
  text_ += text;
  return *this;
}

}  // namespace web
