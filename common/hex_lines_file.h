// Short lists of byte strings kept on disk, one per line in hexadecimal (a
// received text may hold line ends), rewritten whole through a temporary file
// so that a reader finds the old list or the new one, never half of one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace hex_lines {

// Each entry is at most this long; longer ones are not written.
constexpr std::size_t kEntryMax = 600;

// The entries at a logical path, at most max_entries of them; none when the
// file is missing. Lines that are not hexadecimal are skipped.
std::vector<std::string> read(const char* path, std::size_t max_entries);
// Writes the entries (an empty list removes the file); false when the new
// list could not be written, the old one then stays.
bool write(const char* path, const std::vector<std::string>& entries);

}  // namespace hex_lines
