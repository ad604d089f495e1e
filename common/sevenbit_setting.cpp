// The `sevenbit-charset` setting: which 7-bit code the conversions use.
//
// Every conversion asks for it, so the value is kept and api.conf is read again
// only when the file has changed: one stat per call compares the file's
// identity, size and modification time with those of the last read. A file
// modified within the last two seconds is always read, since a rewrite of the
// same size within one tick of the file-system clock keeps its time stamp.
#include <sys/stat.h>

#include <ctime>
#include <string>

#include "common/encoding.h"
#include "common/logging.h"
#include "common/platform.h"

namespace {

constexpr const char* kApiConf = "/var/config/api.conf";
constexpr time_t kRacyWindowSeconds = 2;

// What the last read saw. The modem process is single-threaded.
struct SettingCache {
  bool valid = false;
  std::string real_path;
  bool file_exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  SevenBitCode code = SevenBitCode::pccp437;
};

SettingCache g_cache;
int g_reads = 0;

bool same_file(const SettingCache& c, const std::string& path, bool exists, const struct stat& st) {
  if (!c.valid || c.real_path != path || c.file_exists != exists) return false;
  if (!exists) return true;
  return c.dev == st.st_dev && c.ino == st.st_ino && c.size == st.st_size && c.mtime.tv_sec == st.st_mtim.tv_sec &&
         c.mtime.tv_nsec == st.st_mtim.tv_nsec && std::time(nullptr) - st.st_mtim.tv_sec >= kRacyWindowSeconds;
}

SevenBitCode read_from_file() {
  ++g_reads;
  char value[256] = "";
  if (read_config_value(kApiConf, "sevenbit-charset", value) != 1) return SevenBitCode::pccp437;
  return sevenbit_code_from_setting(value);
}

}  // namespace

SevenBitCode read_sevenbit_charset() {
  std::string path = platform::real_path(kApiConf);
  struct stat st{};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (same_file(g_cache, path, exists, st)) return g_cache.code;
  g_cache.code = read_from_file();
  g_cache.valid = true;
  g_cache.real_path = std::move(path);
  g_cache.file_exists = exists;
  g_cache.dev = exists ? st.st_dev : 0;
  g_cache.ino = exists ? st.st_ino : 0;
  g_cache.size = exists ? st.st_size : 0;
  g_cache.mtime = exists ? st.st_mtim : timespec{};
  return g_cache.code;
}

int sevenbit_charset_file_reads() { return g_reads; }
