// Reading a whole file by its logical path (below SMSGW_ROOT in a sandbox).
#pragma once

#include <cstdio>
#include <string>

#include "common/platform.h"

namespace tools {

// False when the file cannot be opened; *content holds what was read.
inline bool read_logical_file(const std::string& logical, std::string* content) {
  content->clear();
  FILE* f = platform::fopen(logical, "rb");
  if (f == nullptr) return false;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content->append(buf, n);
  std::fclose(f);
  return true;
}

}  // namespace tools
