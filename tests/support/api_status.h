// API status records in a sandbox: the file the API side creates (a 4-byte
// header, then one 72-byte record per id from 1 on), and the status the
// server recorded for an id.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "tests/support/harness.h"

namespace testsupport {

constexpr const char* kApiStatPath = "/var/config/api_stat.st";

// Records for the ids 1 to last, none written yet.
inline void write_api_stat_records(const harness::Sandbox& box, uint32_t last = 99) {
  std::string stat(4, '\0');
  for (uint32_t id = 1; id <= last; ++id) {
    stat.append(reinterpret_cast<const char*>(&id), 4);
    stat.append(68, '\0');
  }
  box.write_file(kApiStatPath, stat);
}

// The status of an id (bits 6-15 of its status word); -1 while its record
// has no time stamp (never written).
inline int api_status_of(const harness::Sandbox& box, uint32_t id) {
  std::string s = box.read_file(kApiStatPath);
  size_t at = 4 + 72 * (id - 1);
  uint32_t year = 0;
  uint16_t word = 0;
  if (s.size() < at + 72) return -1;
  std::memcpy(&year, s.data() + at + 28, 4);
  std::memcpy(&word, s.data() + at + 4, 2);
  return year == 0 ? -1 : word >> 6;
}

}  // namespace testsupport
