// Writer of key=value configuration files: the file is rewritten whole through
// a fresh temporary file that then replaces it.
//
// Both programs change /var/config/api.conf through this writer (the server its
// "last-done" key, the modem process "pdu-status" for "cmd set_pdu_mode N").
// Each writer reads the whole file and puts a whole new one in its place, so
// two writers at once could each keep the other's old line. Every write
// therefore holds an exclusive lock on the file's directory (flock, which
// follows the directory, not the file that a rename replaces) from reading the
// old file until the new one is in place: updates of the same file follow one
// another and none is lost. Readers need no lock: they see the old or the new
// file whole.
#include "common/cli_common_api.h"
#include "common/scoped_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/logging.h"
#include "common/platform.h"

namespace {

constexpr const char* kSource = "cm/cli_common_api";
constexpr const char* kTempTemplate = "/tmp/cm-cli-common-api-write-XXXXXX";
constexpr size_t kMaxKeyValue = 254;  // key and value together stay below this

using File = ScopedFile;

// Removes a temporary file unless it was handed on.
struct TempFile {
  std::string path;
  bool keep = false;
  ~TempFile() {
    if (!keep && !path.empty()) platform::unlink(path);
  }
};

// Holds the exclusive write lock of a file's directory for its lifetime.
class DirectoryLock {
 public:
  explicit DirectoryLock(const char* path) {
    std::string dir(path);
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    fd_ = platform::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fd_ = -1;
};

bool write_all(FILE* f, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), f) == text.size();
}

// A file that does not exist yet gets the one line. O_EXCL: an existing file
// that merely could not be read is never truncated.
int create_with_line(const char* path, const std::string& line) {
  int fd = platform::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    log_printf(3, "debug: %s: %d: %s: Error creating file: [%s]", kSource, __LINE__, __func__,
               path);
    return 0;
  }
  File out(fdopen(fd, "w"));
  if (out.f == nullptr) {
    ::close(fd);
    return 0;
  }
  bool ok = write_all(out.f, line);
  ok = out.close() && ok;
  return ok ? 1 : 0;
}

// Copies `in` to `out`, replacing every key= line; appends the line when none
// was there. Lines are handled whole, whatever their length.
bool copy_replacing(FILE* in, FILE* out, const std::string& prefix, const std::string& line) {
  bool replaced = false;
  bool ends_with_newline = true;
  char* buf = nullptr;
  size_t cap = 0;
  ssize_t n;
  bool ok = true;
  while (ok && (n = ::getline(&buf, &cap, in)) > 0) {
    std::string current(buf, static_cast<size_t>(n));
    ends_with_newline = current.back() == '\n';
    if (current.compare(0, prefix.size(), prefix) == 0) {
      ok = write_all(out, line);
      replaced = true;
    } else {
      ok = write_all(out, current);
    }
  }
  std::free(buf);
  if (!ok || std::ferror(in)) return false;
  if (!replaced) {
    // A last line without its line feed must not run into the new line.
    if (!ends_with_newline && std::fputc('\n', out) == EOF) return false;
    if (!write_all(out, line)) return false;
  }
  return true;
}

bool copy_file(const std::string& from, int to_fd) {
  File in(platform::fopen(from, "r"));
  if (in.f == nullptr) return false;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in.f)) > 0) {
    for (size_t done = 0; done < n;) {
      ssize_t w = ::write(to_fd, buf + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += static_cast<size_t>(w);
    }
  }
  return !std::ferror(in.f);
}

// /tmp and the target on different file systems: the content is copied next
// to the target first, so that the target itself is still replaced in one step.
bool move_across(const std::string& temp, const char* path, mode_t mode) {
  TempFile sibling{std::string(path) + ".XXXXXX"};
  int fd = platform::mkstemp(&sibling.path);
  if (fd < 0) {
    sibling.path.clear();
    return false;
  }
  bool ok = copy_file(temp, fd) && ::fchmod(fd, mode) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok || platform::rename(sibling.path, path) != 0) return false;
  sibling.keep = true;
  return true;
}

// On success the temporary file is gone: renamed, or copied and then deleted
// by its owner.
bool move_over(TempFile* temp, const char* path, mode_t mode) {
  if (platform::rename(temp->path, path) == 0) {
    temp->keep = true;
    return true;
  }
  if (errno == EXDEV && move_across(temp->path, path, mode)) return true;
  log_printf(3, "debug: %s: %d: %s: Error moving [%s] over [%s]: %s", kSource, __LINE__,
             __func__, temp->path.c_str(), path, std::strerror(errno));
  return false;
}

}  // namespace

int cli_write_key_value(const char* path, const char* key, const char* value) {
  if (path == nullptr || *path == '\0' || key == nullptr || *key == '\0' || value == nullptr) {
    return 0;
  }
  if (std::strlen(key) + std::strlen(value) >= kMaxKeyValue) {
    log_printf(3, "debug: %s: %d: %s: Key and value too long for [%s]: %s", kSource, __LINE__,
               __func__, path, key);
    return 0;
  }
  const std::string prefix = std::string(key) + "=";
  const std::string line = prefix + value + "\n";

  DirectoryLock lock(path);
  File in(platform::fopen(path, "r"));
  if (in.f == nullptr) return errno == ENOENT ? create_with_line(path, line) : 0;
  struct stat st;
  // The replacement keeps the permissions of the file it replaces.
  mode_t mode = ::fstat(fileno(in.f), &st) == 0 ? (st.st_mode & 07777) : 0644;

  TempFile temp{kTempTemplate};
  int fd = platform::mkstemp(&temp.path);
  if (fd < 0) {
    log_printf(3, "debug: %s: %d: %s: Error creating temporary file: [%s]", kSource, __LINE__,
               __func__, kTempTemplate);
    temp.path.clear();
    return 0;
  }
  File out(fdopen(fd, "w"));
  if (out.f == nullptr) {
    ::close(fd);
    return 0;
  }
  bool ok = copy_replacing(in.f, out.f, prefix, line) && ::fchmod(fd, mode) == 0;
  ok = out.close() && ok;
  in.close();
  if (!ok) {
    log_printf(3, "debug: %s: %d: %s: Error writing temporary file: [%s]", kSource, __LINE__,
               __func__, temp.path.c_str());
    return 0;
  }
  return move_over(&temp, path, mode) ? 1 : 0;
}
