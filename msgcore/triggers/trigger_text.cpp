/*
 * Splits a trigger message into its name and the parts after it, and decodes UCS2 digits. The
 * split looks only for plain ":" and ";", so coded text needs its separators rewritten first. The
 * rest keeps its leading separator, which is what TriggerParts expects and steps over at each
 * part.
 */
#include "msgcore/triggers/trigger_text.h"

namespace {

constexpr size_t kMaxConvertedText = 280;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code of four hexadecimal digits, or -1.
int group_code(std::string_view group) {
  int code = 0;
  for (char c : group) {
    int v = hex_value(c);
    if (v < 0) return -1;
    code = code * 16 + v;
  }
  return code;
}

}  // namespace

bool is_trigger_separator(char c) { return c == ':' || c == ';'; }

// The result mixes digits and plain separators: "0041003A0042" becomes "0041:0042". Groups no
// longer start at multiples of four, so decode the pieces between separators one by one.
std::string rewrite_ucs2_separators(std::string_view hex) {
  std::string out;
  size_t i = 0;
  for (; i + 4 <= hex.size(); i += 4) {
    std::string_view group = hex.substr(i, 4);
    int code = group_code(group);
    if (code == ':' || code == ';') {
      out += static_cast<char>(code);
    } else {
      out.append(group);
    }
  }
  // Up to three digits that fill no group are kept.
  out.append(hex.substr(i));
  return out;
}

std::string ucs2_to_text(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 4 <= hex.size() && out.size() < kMaxConvertedText; i += 4) {
    int code = group_code(hex.substr(i, 4));
    // The first test drops bad groups (-1) and code 0; the second drops codes such as 0100, whose
    // low byte would put a NUL into the text. 0141 gives "A".
    if (code > 0 && (code & 0xff) != 0) out += static_cast<char>(code & 0xff);
  }
  return out;
}

// For ";:PAY:a;b" the name is "PAY" and the rest ":a;b".
TriggerWords split_trigger_words(std::string_view text) {
  size_t line_end = text.find_first_of("\r\n");
  if (line_end != std::string_view::npos) text = text.substr(0, line_end);
  size_t start = 0;
  while (start < text.size() && is_trigger_separator(text[start])) ++start;
  size_t end = text.find_first_of(":;", start);
  TriggerWords w;
  w.name = std::string(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
  if (end != std::string_view::npos) w.rest = std::string(text.substr(end));
  return w;
}

std::string_view TriggerParts::rest_of_line() const {
  return rest_.empty() ? rest_ : rest_.substr(1);
}

// Neighbouring separators give an empty part: ":a;;b" yields "a", "" and "b". A lone ":" still
// yields one empty part, although done() is already true.
bool TriggerParts::next(std::string* part) {
  if (rest_.empty()) return false;
  std::string_view after = rest_.substr(1);
  size_t end = after.find_first_of(":;");
  *part = std::string(after.substr(0, end));
  rest_ = end == std::string_view::npos ? std::string_view() : after.substr(end);
  return true;
}
