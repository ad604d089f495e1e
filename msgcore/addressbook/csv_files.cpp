// The files around a CSV import, opened without following links and only
// when they are regular files: the upload, the column map, the markers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/platform.h"
#include "msgcore/addressbook/csv_api.h"
#include "msgcore/addressbook/csv_internal.h"

namespace csv_detail {

namespace {

// An open descriptor of a regular file at the path, or -1.
int open_regular(const std::string& logical, int flags) {
  int fd = platform::open(logical, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::FILE* open_regular_for_reading(const std::string& logical) {
  int fd = open_regular(logical, O_RDONLY);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "r");
  if (f == nullptr) ::close(fd);
  return f;
}

void empty_regular_file(const std::string& logical) {
  int fd = open_regular(logical, O_WRONLY);
  if (fd < 0) return;
  if (::ftruncate(fd, 0) != 0) {
    // nothing more to do: the import has ended either way
  }
  ::close(fd);
}

void touch_marker(const std::string& logical) {
  int fd = platform::open(logical, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    platform::mkdir_p(logical.substr(0, logical.rfind('/')));
    fd = platform::open(logical, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  }
  if (fd < 0) return;
  ::futimens(fd, nullptr);
  ::close(fd);
}

}  // namespace csv_detail

void csv_clear_upload() {
  csv_detail::empty_regular_file(kCsvUploadPath);
  platform::unlink(kCsvColumnMapPath);
}
