/*
 * Packs a job's outbox fields into one file and passes its path to the outbox writer, at once or
 * after the http-client has reported. For the http-client, deliver_outbox_record parks the file
 * under a fresh name in g_srv.pending_outbox_record, and complete_outbox_record patches the
 * outcome in place before handing the file over. With nothing pending, complete_outbox_record does
 * nothing.
 */
#include "msgcore/jobs/outbox_record.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/platform.h"
#include "msgcore/core/sockets.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/core/state.h"
#include "msgcore/jobs/file_bytes.h"
#include "msgcore/jobs/temp_names.h"
#include "msgcore/jobs/utilities.h"

static constexpr const char* kSource = "utilities";

namespace {

void put32(std::string* out, uint32_t v) { out->append(reinterpret_cast<const char*>(&v), 4); }

// Hands the record over; the outbox writer owns it once it was sent.
void hand_over(const std::string& path) {
  if (outbox_hand_over(path.c_str()) <= 0) {
    SLOG_D(3, "Outbox writer not reached; record [%s] dropped", path.c_str());
    platform::unlink(path);
  }
}

}  // namespace

void OutboxRecord::add_recipient(std::string_view item) {
  // The comma precedes the first item too: "12" and "Bob" give ",12,Bob".
  recipients += ',';
  recipients.append(item);
}

std::string OutboxRecord::bytes() const {
  std::string out;
  // With this length first, complete_outbox_record finds the outcome at 4 + N, byte 11 for
  // ",12,Bob".
  put32(&out, static_cast<uint32_t>(recipients.size()));
  out += recipients;
  put32(&out, static_cast<uint32_t>(outcome));
  put32(&out, static_cast<uint32_t>(encoding));
  put32(&out, job_id);
  put32(&out, static_cast<uint32_t>(text.size()));
  out += text;
  put32(&out, static_cast<uint32_t>(user.size()));
  out += user;
  return out;
}

bool write_outbox_record(int fd, const OutboxRecord& record) {
  bool ok = write_all(fd, record.bytes());
  // close stands first in the test so that it runs after a failed write too.
  return ::close(fd) == 0 && ok;
}

void deliver_outbox_record(const std::string& path, int for_http_client) {
  if (for_http_client == 0) {
    hand_over(path);
    return;
  }
  // create_temp_file leaves an empty file that reserves the name; the rename below replaces it.
  std::string pending = kOutboxTemplate;
  int fd = create_temp_file(&pending);
  if (fd >= 0) ::close(fd);
  if (fd < 0 || platform::rename(path, pending) != 0) {
    SLOG_D(3, "Outbox record [%s] cannot wait for the http-client; dropped", path.c_str());
    platform::unlink(path);
    if (fd >= 0) platform::unlink(pending);
    return;
  }
  g_srv.pending_outbox_record = pending;
}

void complete_outbox_record(int value) {
  if (g_srv.pending_outbox_record.empty()) return;
  // A copy, because the field is cleared before the path is used for the handover.
  const std::string path = g_srv.pending_outbox_record;
  int fd = platform::open(path, O_RDWR);
  if (fd < 0) return;
  uint32_t n = 0;
  int32_t v = value;
  bool ok = ::pread(fd, &n, sizeof n, 0) == static_cast<ssize_t>(sizeof n) &&
            ::pwrite(fd, &v, sizeof v, 4 + static_cast<off_t>(n)) == static_cast<ssize_t>(sizeof v);
  ::close(fd);
  if (!ok) SLOG_D(3, "Outbox record [%s] not completed", path.c_str());
  // The record goes to the outbox writer once; a later report finds none.
  g_srv.pending_outbox_record.clear();
  hand_over(path);
}
