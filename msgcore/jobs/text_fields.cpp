// Small text helpers of the job path: digits, carriage returns, the numbers in
// a job file name, quoted lists and phone numbers. Pure, in place where the
// callers hand in their buffer.
#include <cstdlib>
#include <cstring>

#include "msgcore/jobs/utilities.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Removes the characters for which drop() is true, in place; returns how many.
template <typename Drop>
int remove_if_in_place(char* text, Drop drop) {
  if (text == nullptr) return 0;
  char* out = text;
  int removed = 0;
  for (const char* in = text; *in != '\0'; ++in) {
    if (drop(in, text)) {
      ++removed;
    } else {
      *out++ = *in;
    }
  }
  *out = '\0';
  return removed;
}

}  // namespace

void remove_non_integers(char* text) {
  remove_if_in_place(text, [](const char* c, const char*) { return !is_digit(*c); });
}

int strip_carriage_returns(char* text) {
  return remove_if_in_place(text, [](const char* c, const char*) { return *c == '\r'; });
}

void clean_phone_number(char* text) {
  remove_if_in_place(text, [](const char* c, const char* start) {
    if (*c == '+') return c != start;
    return !(is_digit(*c) || std::strchr("-() .,", *c) != nullptr);
  });
}

int has_digit(const char* text) {
  if (text == nullptr) return 0;
  for (; *text != '\0'; ++text)
    if (is_digit(*text)) return 1;
  return 0;
}

unsigned int job_name_fields(const char* name, uint8_t* a, int* b) {
  if (name == nullptr) return 0;
  const char* field[3] = {nullptr, nullptr, nullptr};
  int found = 0;
  for (const char* p = std::strchr(name, '-'); p != nullptr && found < 3; p = std::strchr(p + 1, '-')) {
    field[found++] = p + 1;
  }
  unsigned int id = field[0] != nullptr ? static_cast<unsigned int>(std::strtoul(field[0], nullptr, 10)) : 0;
  if (field[1] != nullptr && a != nullptr) *a = static_cast<uint8_t>(std::strtol(field[1], nullptr, 10));
  if (field[2] != nullptr && b != nullptr) *b = static_cast<int>(std::strtol(field[2], nullptr, 10));
  return id;
}

std::string quoted_list_to_fields(std::string_view text, bool zero_prefix) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == '"' || text[i] == ',' || text[i] == ' ')) ++i;
    if (i >= text.size()) break;
    size_t end = text.find('"', i);
    if (end == std::string_view::npos) end = text.size();
    if (zero_prefix) out += "0^|^";
    out.append(text.substr(i, end - i));
    out += "^|^";
    i = end;
  }
  return out;
}
