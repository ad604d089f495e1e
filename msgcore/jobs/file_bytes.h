// Whole-file reads and writes of the job path (request files, job files,
// outbox records). Paths are logical; a final symbolic link is never followed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// At most max bytes of the file; false when it cannot be opened.
bool read_file_bytes(const std::string& logical, size_t max, std::string* out);
// Every byte to the descriptor; false on a write error.
bool write_all(int fd, std::string_view data);
