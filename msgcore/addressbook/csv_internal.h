// Pieces shared by the CSV import and export.
#pragma once

#include <cstdio>
#include <string>

#include "common/logging.h"

// "csv_api: <line>: <function>: text", as every line of the module reads;
// CSV_LOG_IN names the operation that a helper works for.
#define CSV_LOG_IN(function, level, fmt, ...) \
  log_printf(level, "%s: %d: %s: " fmt, kSource, __LINE__, function, ##__VA_ARGS__)
#define CSV_LOG(level, fmt, ...) CSV_LOG_IN(__func__, level, fmt, ##__VA_ARGS__)

namespace csv_detail {

// The files of an import come from the web interface: only a regular file is
// opened (never a link, a device or a pipe, which could block the server).
// nullptr when the path names anything else or cannot be opened.
std::FILE* open_regular_for_reading(const std::string& logical);
// Empties a regular file in place; anything else at the path is left alone.
void empty_regular_file(const std::string& logical);
// Creates the marker (or renews its time), without following a link.
void touch_marker(const std::string& logical);

}  // namespace csv_detail
