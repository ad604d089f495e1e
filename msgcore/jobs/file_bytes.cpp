/*
 * Reads a file up to a size limit and writes a whole buffer to a descriptor, looping because one
 * read or write may move fewer bytes than asked.
 */
#include "msgcore/jobs/file_bytes.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/platform.h"

bool read_file_bytes(const std::string& logical, size_t max, std::string* out) {
  out->clear();
  int fd = platform::open(logical, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[4096];
  while (out->size() < max) {
    // Never asks for more than the limit leaves: with max 5000, a full first read of 4096 is
    // followed by one of at most 904.
    size_t want = max - out->size() < sizeof buf ? max - out->size() : sizeof buf;
    ssize_t n = ::read(fd, buf, want);
    if (n <= 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool write_all(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}
