#include "msgcore/jobs/temp_names.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "common/platform.h"

int create_temp_file(std::string* logical_template) { return platform::mkstemp(logical_template); }

int create_named_job_file(const char* prefix, const std::string& suffix, std::string* path) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    // The base name is reserved while the suffixed one is made, so that two
    // jobs never get the same name; a clash with an older job file retries.
    std::string base = std::string(prefix) + "XXXXXX";
    int reserved = create_temp_file(&base);
    if (reserved < 0) return -1;
    ::close(reserved);
    std::string name = base + suffix;
    int fd = platform::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    int saved = errno;
    platform::unlink(base);
    if (fd >= 0) {
      *path = name;
      return fd;
    }
    if (saved != EEXIST) return -1;
  }
  return -1;
}
