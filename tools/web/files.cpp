/*
 * Reads, writes and dates whole files by logical path. Each function goes through platform for the
 * real location, so callers pass the same path whatever the root is.
 */
#include "tools/web/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/platform.h"

namespace web {

bool read_file(const std::string& logical, std::string* content) {
  content->clear();
  int fd = platform::open(logical, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[16384];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) content->append(buf, static_cast<size_t>(n));
  ::close(fd);
  // The loop ends with 0 at the end of the file and -1 on an error, so an interrupted read returns
  // false with the bytes read so far left in content.
  return n == 0;
}

bool write_file(const std::string& logical, const std::string& content) {
  int fd = platform::open(logical, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  return ::close(fd) == 0 && ok;
}

long long file_mtime_ns(const std::string& logical) {
  struct stat st;
  if (::stat(platform::real_path(logical).c_str(), &st) != 0) return 0;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

}  // namespace web
