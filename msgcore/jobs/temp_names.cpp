#include "msgcore/jobs/temp_names.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "common/platform.h"

int create_temp_file(std::string* logical_template) { return platform::mkstemp(logical_template); }

int create_named_job_file(const char* prefix, const std::string& suffix, std::string* path) {
  // One exclusive create of the whole name: the unique part is chosen among
  // the names that do not exist yet, the job's numbers included.
  const std::string logical = std::string(prefix) + "XXXXXX" + suffix;
  const std::string real = platform::real_path(logical);
  std::vector<char> name(real.begin(), real.end());
  name.push_back('\0');
  int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return -1;
  // The chosen characters replace the X's of the logical name.
  std::string chosen = logical;
  const size_t at = logical.size() - suffix.size() - 6;
  const size_t real_at = real.size() - suffix.size() - 6;
  chosen.replace(at, 6, name.data() + real_at, 6);
  *path = chosen;
  return fd;
}
