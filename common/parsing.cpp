// Small text helpers that cut and clean terminated strings in place.
#include "common/parsing.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/platform.h"

namespace {

constexpr const char* kSource = "common/parsing";
constexpr size_t kMaxQuotedInput = 5120;

// The one saved position of split_at, shared by the whole process.
char* g_split_next = nullptr;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Changes the caller's buffer and returns the same pointer. The loop ends at the terminator, so an
// old_c of '\0' matches nothing.
char* lame_imitation_tr(char* text, char old_c, char new_c) {
  if (text == nullptr) return nullptr;
  std::fprintf(stderr, "debug: %s: entering %s(str:[%s], oldc:[%c], newc:[%c]\n", kSource,
               "lame_imitation_tr", text, old_c, new_c);
  for (char* p = text; *p != '\0'; ++p) {
    if (*p == old_c) *p = new_c;
  }
  std::fprintf(stderr, "debug: %s: exiting  %s(str:[%s], oldc:[%c], newc:[%c]\n", kSource,
               "lame_imitation_tr", text, old_c, new_c);
  return text;
}

// Like strtok, but the separator is a whole string; a last field that is not
// followed by the separator is never returned.
char* split_at(char* text, const char* separator) {
  // This return comes before the saved position is touched, so a scan in progress can still go on.
  if (separator == nullptr || *separator == '\0') return nullptr;
  char* start = text != nullptr ? text : g_split_next;
  if (start == nullptr || *start == '\0') {
    g_split_next = nullptr;
    return nullptr;
  }
  // With "a,,b,c" and ",", the calls return "a", "", "b" and then null: adjacent separators give
  // an empty field, which strtok would skip.
  char* found = std::strstr(start, separator);
  if (found == nullptr) {
    g_split_next = nullptr;
    return nullptr;
  }
  *found = '\0';
  // The position points into the caller's buffer, so that buffer must outlive the scan, and a
  // second scan started meanwhile replaces it.
  g_split_next = found + std::strlen(separator);
  return start;
}

char* trim_trailing_space(char* text) {
  if (text == nullptr) return nullptr;
  size_t n = std::strlen(text);
  while (n > 0 && is_space(text[n - 1])) text[--n] = '\0';
  return text;
}

char* double_single_quotes(const char* text) {
  if (text == nullptr) return nullptr;
  size_t len = std::strlen(text);
  if (len == 0 || len > kMaxQuotedInput) return nullptr;
  // The worst case is all quotes, which needs 2 * len characters; calloc's zeros supply the
  // terminator. "it's" becomes "it''s".
  char* out = static_cast<char*>(std::calloc(2 * len + 16, 1));
  if (out == nullptr) return nullptr;
  char* w = out;
  for (const char* r = text; *r != '\0'; ++r) {
    *w++ = *r;
    if (*r == '\'') *w++ = '\'';
  }
  return out;
}

// 0 stands for an empty file as well as for a null path or a failed stat.
long file_size(const char* path) {
  if (path == nullptr) return 0;
  struct stat st;
  if (::stat(platform::real_path(path).c_str(), &st) != 0) return 0;
  return static_cast<long>(st.st_size);
}

// Stops at the first character that is not a hex digit, so "1Fz" gives 1 * 16 + 15 = 31, and text
// without leading digits gives 0.
unsigned int hex_to_int(const char* text) {
  unsigned int value = 0;
  if (text == nullptr) return 0;
  for (const char* p = text; hex_digit(*p) >= 0; ++p) {
    value = value * 16 + static_cast<unsigned int>(hex_digit(*p));
  }
  return value;
}
