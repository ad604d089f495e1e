/*
 * Adds one to a binary 32-bit counter inside an existing file, using positioned reads and writes
 * that leave the file offset alone.
 */
#include "msgcore/triggers/sms_stats.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "common/platform.h"

namespace {
constexpr const char* kSmsStatsFile = "/var/config/sms_stats_file";
}  // namespace

void sms_stats_increment(int offset) {
  int fd = platform::open(kSmsStatsFile, O_RDWR | O_CLOEXEC);
  std::fprintf(stderr, "1 - %d\n", fd);
  if (fd < 0) return;
  int32_t value = 0;
  ssize_t got = ::pread(fd, &value, sizeof value, offset);
  std::fprintf(stderr, "2 - %d\n", static_cast<int>(got));
  // A short or failed read counts as 0, so the value written is then 1.
  if (got != static_cast<ssize_t>(sizeof value)) value = 0;
  ++value;
  std::fprintf(stderr, "3 - %d\n", static_cast<int>(value));
  ssize_t put = ::pwrite(fd, &value, sizeof value, offset);
  std::fprintf(stderr, "4 - %d\n", static_cast<int>(put));
  ::close(fd);
}
