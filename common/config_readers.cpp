// Readers of single values from configuration and state files.
#include <cstdio>
#include <cstring>

#include "common/logging.h"
#include "common/scoped_file.h"
#include "common/platform.h"

namespace {

// Closes the file on every way out.
using File = ScopedFile;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Reads the next line whole into buf (at most size - 1 characters, newline
// kept). A line longer than that is consumed whole and skipped: it is never
// taken in pieces, so no piece of it can pass for a line of its own.
bool next_line(FILE* f, char* buf, size_t size) {
  while (std::fgets(buf, static_cast<int>(size), f) != nullptr) {
    size_t n = std::strlen(buf);
    if (n < size - 1 || buf[n - 1] == '\n') return true;
    int c = std::fgetc(f);
    if (c == EOF || c == '\n') return true;  // exactly size - 1 characters
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
    }
  }
  return false;
}

}  // namespace

int read_config_value(const char* path, const char* key, char* value) {
  if (path == nullptr || key == nullptr || value == nullptr) return -1;
  File file(platform::fopen(path, "r"));
  if (file.f == nullptr) return -1;
  size_t key_len = std::strlen(key);
  // Lines of at most 254 characters; a longer one is skipped whole.
  char line[255];
  while (next_line(file.f, line, sizeof line)) {
    if (std::strncmp(line, key, key_len) != 0 || line[key_len] != '=') continue;
    char* newline = std::strchr(line, '\n');
    if (newline != nullptr) *newline = '\0';
    std::strncpy(value, line + key_len + 1, 255);
    value[255] = '\0';
    return 1;
  }
  return -1;
}

int read_config_field(const char* path, const char* key, char* value, int size) {
  if (path == nullptr || key == nullptr || value == nullptr || size <= 0) return -1;
  File file(platform::fopen(path, "r"));
  if (file.f == nullptr) return -2;
  char line[1024];
  while (next_line(file.f, line, sizeof line)) {
    char* newline = std::strrchr(line, '\n');
    if (newline != nullptr) *newline = '\0';
    char* token = line;
    while (is_blank(*token) || *token == '=') ++token;
    if (*token == '\0') continue;
    char* end = token;
    while (*end != '\0' && !is_blank(*end) && *end != '=') ++end;
    if (*end == '\0') continue;  // the key alone: no separator, no value
    *end = '\0';
    if (std::strcmp(token, key) != 0) continue;
    const char* field = end + 1;  // everything after the one separator
    if (*field == '\0') continue;
    std::strncpy(value, field, static_cast<size_t>(size));
    value[size - 1] = '\0';
    return 0;
  }
  return -3;
}
