#include "common/hex_lines_file.h"

#include <cstdio>
#include <cstring>

#include "common/encoding.h"
#include "common/platform.h"
#include "common/scoped_file.h"

namespace hex_lines {

namespace {
constexpr std::size_t kLineMax = 2 * kEntryMax + 2;
}

std::vector<std::string> read(const char* path, std::size_t max_entries) {
  std::vector<std::string> entries;
  ScopedFile f(platform::fopen(path, "r"));
  if (!f) return entries;
  char line[kLineMax + 1];
  std::vector<char> bytes(kEntryMax + 1);
  while (entries.size() < max_entries && std::fgets(line, sizeof line, f.get()) != nullptr) {
    const int length = static_cast<int>(std::strcspn(line, "\r\n"));
    const int n = hex_to_bytes(line, length, bytes.data(), static_cast<int>(bytes.size()));
    if (n > 0) entries.emplace_back(bytes.data(), static_cast<std::size_t>(n));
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
    std::vector<char> hex(kLineMax + 1);
    for (const std::string& e : entries) {
      if (e.size() > kEntryMax ||
          bytes_to_hex(reinterpret_cast<const unsigned char*>(e.data()), static_cast<int>(e.size()), hex.data(),
                       static_cast<int>(hex.size())) != 0)
        continue;
      std::fprintf(f.get(), "%s\n", hex.data());
    }
    if (!f.close()) return false;
  }
  return platform::rename(temporary.c_str(), path) == 0;
}

}  // namespace hex_lines
