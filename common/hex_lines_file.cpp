/*
 * Stores byte strings as lines of hexadecimal: write builds the whole list beside the old file and
 * renames it into place, and read turns the lines back into bytes.
 */
#include "common/hex_lines_file.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "common/encoding.h"
#include "common/platform.h"
#include "common/scoped_file.h"

namespace hex_lines {

namespace {
// Two digits a byte and room for "\r\n": 2 * 600 + 2 = 1202 characters; the buffer in read adds
// one for the terminator.
constexpr std::size_t kLineMax = 2 * kEntryMax + 2;
}

std::vector<std::string> read(const char* path, std::size_t max_entries) {
  std::vector<std::string> entries;
  ScopedFile f(platform::fopen(path, "r"));
  if (!f) return entries;
  char line[kLineMax + 1];
  while (entries.size() < max_entries && std::fgets(line, sizeof line, f.get()) != nullptr) {
    std::string entry = bytes_of_hex(std::string_view(line, std::strcspn(line, "\r\n")));
    if (!entry.empty()) entries.push_back(std::move(entry));
  }
  return entries;
}

bool write(const char* path, const std::vector<std::string>& entries) {
  if (entries.empty()) {
    platform::unlink(path);
    return true;
  }
  const std::string temporary = std::string(path) + ".new";
  {
    ScopedFile f(platform::fopen(temporary.c_str(), "w"));
    if (!f) return false;
    for (const std::string& e : entries) {
      if (e.size() <= kEntryMax) std::fprintf(f.get(), "%s\n", hex_of(e).c_str());
    }
    // Closing flushes the buffered lines, so a full disk shows here, before the rename can replace
    // the old list.
    if (!f.close()) return false;
  }
  return platform::rename(temporary.c_str(), path) == 0;
}

}  // namespace hex_lines
