// Small file helpers on logical paths (mapped below $SMSGW_ROOT).
#pragma once

#include <ctime>
#include <string>

namespace web {

bool read_file(const std::string& logical, std::string* content);  // false when missing
bool write_file(const std::string& logical, const std::string& content);
// Modification time in nanoseconds, 0 when missing.
long long file_mtime_ns(const std::string& logical);

}  // namespace web
