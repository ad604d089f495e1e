/*
 * Loads a trigger file whole into parsed records and replaces it whole by renaming a freshly
 * written temporary file over it. Callers read, change the record list in memory and hand the
 * complete list back, so a record missing from that list is gone from the file. Deletion by
 * position takes the same path.
 */
#include "msgcore/triggers/trigger_store_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/platform.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/jobs/file_bytes.h"
#include "msgcore/triggers/trigger_store.h"

static constexpr const char* kSource = "Parse_Cgi";

namespace {

// Appends until end of file, so short reads do no harm; a read interrupted by a signal is
// repeated. On failure the bytes read so far remain in the string.
bool read_whole(int fd, std::string* out) {
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out->append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace

// The result is assigned only after the whole file was read; on failure the caller's object stays
// as it was.
bool read_trigger_file(const char* path, TriggerFile* out) {
  int fd = platform::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SLOG_D(3, "Cannot open trigger file [%s]: %s", path, std::strerror(errno));
    return false;
  }
  std::string bytes;
  bool ok = read_whole(fd, &bytes);
  ::close(fd);
  if (!ok) {
    SLOG_D(3, "Cannot read trigger file [%s]", path);
    return false;
  }
  *out = parse_trigger_file(bytes);
  if (out->torn) SLOG_D(3, "Trigger file [%s]: last record cut short, left out", path);
  return true;
}

bool rewrite_trigger_file(const char* path, const std::vector<TriggerRecord>& records) {
  // O_TRUNC clears what an earlier attempt may have left, and O_NOFOLLOW makes the open fail when
  // the name is a symbolic link.
  int fd = platform::open(kTriggerTempFile, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          0644);
  if (fd < 0) {
    SLOG_D(3, "Cannot create [%s]: %s", kTriggerTempFile, std::strerror(errno));
    return false;
  }
  // The data is flushed before the rename; otherwise a power loss could leave the new name on a
  // file whose content never reached the disk.
  bool ok = write_all(fd, format_trigger_file(records)) && ::fsync(fd) == 0;
  // The close stands before "&& ok" so that the descriptor is released even after a failed write.
  ok = ::close(fd) == 0 && ok;
  if (ok && platform::rename(kTriggerTempFile, path) == 0) return true;
  SLOG_D(3, "Cannot replace trigger file [%s]: %s", path, std::strerror(errno));
  platform::unlink(kTriggerTempFile);
  return false;
}

std::string delete_trigger_record(const char* path, int number) {
  TriggerFile file;
  if (!read_trigger_file(path, &file)) return "ERROR";
  // The lower bound is tested before the cast, which would turn a negative number into a huge one.
  // With three records, 3 is the last valid number and erases index 2.
  if (number < 1 || static_cast<size_t>(number) > file.records.size()) return "ERROR";
  file.records.erase(file.records.begin() + (number - 1));
  return rewrite_trigger_file(path, file.records) ? "SUCCESS" : "ERROR";
}

std::vector<TriggerRecord> records_with_fields(const TriggerFile& file, size_t fields) {
  std::vector<TriggerRecord> out;
  for (const TriggerRecord& r : file.records) {
    if (r.fields.size() >= fields) out.push_back(r);
  }
  return out;
}
