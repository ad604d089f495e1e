#include "msgcore/jobs/rewritten_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "common/platform.h"

namespace {

struct OpenFile {
  int fd = -1;
  size_t length = 0;
  std::string real;  // the real path it was opened at (the sandbox root may change in tests)
};

std::map<std::string, OpenFile>& open_files() {
  static std::map<std::string, OpenFile> files;
  return files;
}

void forget(OpenFile* f) {
  if (f->fd >= 0) ::close(f->fd);
  *f = OpenFile{};
}

// The open file, opened again when it was removed or renamed away, or the root moved.
bool ensure_open(const std::string& logical, OpenFile* f) {
  const std::string real = platform::real_path(logical);
  if (f->fd >= 0) {
    struct stat by_fd, by_path;
    if (f->real == real && ::fstat(f->fd, &by_fd) == 0 && ::stat(real.c_str(), &by_path) == 0 &&
        by_fd.st_ino == by_path.st_ino && by_fd.st_dev == by_path.st_dev) {
      return true;
    }
    forget(f);
  }
  f->fd = ::open(real.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (f->fd < 0) return false;
  struct stat st;
  f->length = ::fstat(f->fd, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
  f->real = real;
  return true;
}

}  // namespace

bool rewrite_file(const std::string& logical, const std::string& content) {
  OpenFile& f = open_files()[logical];
  if (!ensure_open(logical, &f)) return false;
  bool ok = ::pwrite(f.fd, content.data(), content.size(), 0) == static_cast<ssize_t>(content.size());
  if (ok && content.size() < f.length) ok = ::ftruncate(f.fd, static_cast<off_t>(content.size())) == 0;
  f.length = ok ? content.size() : f.length;
  if (!ok) forget(&f);
  return ok;
}
