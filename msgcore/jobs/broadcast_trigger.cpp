/*
 * Turns a broadcast into work for mdmlink or the http-client: a job file with the text and the
 * expanded recipients, and an outbox record that describes the send. A trigger for mdmlink that
 * arrives while g_srv.dispatch_busy is 1 is written to a record file and passed to the pending-job
 * store instead. When a job is made, its name goes into g_srv.filename_to_mdmlink before the
 * dispatch is marked busy, and the result is reported through g_srv.broadcast_outcome.
 */
#include "msgcore/jobs/broadcast_trigger.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/platform.h"
#include "msgcore/addressbook/groups.h"
#include "msgcore/addressbook/recipient_set.h"
#include "msgcore/core/sockets.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/core/state.h"
#include "msgcore/jobs/job_file.h"
#include "msgcore/jobs/utilities.h"

static constexpr const char* kSource = "messageprocessor";

namespace {

constexpr const char* kPendingRecordPath = "/var/run/pending_jobs";
constexpr const char* kRecordSeparator = ")|(";

void put32(std::string* out, uint32_t v) { out->append(reinterpret_cast<const char*>(&v), 4); }

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A signal before any byte was written is no failure, so the same range is tried again. A
    // return of 0 does count as failure, otherwise the loop could spin without progress.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A fresh name "<prefix>XXXXXX<suffix>", created exclusively; the descriptor or -1.
int create_fresh_file(const char* prefix, const std::string& suffix, std::string* path) {
  if (suffix.empty()) {
    *path = std::string(prefix) + "XXXXXX";
    return platform::mkstemp(path);
  }
  // mkstemp wants the X characters at the end of the name, so a suffixed name takes two steps:
  // reserve a unique base, then create base plus suffix with O_EXCL. If that longer name already
  // exists, a new base is drawn, up to 16 times.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string base = std::string(prefix) + "XXXXXX";
    int reserved = platform::mkstemp(&base);
    if (reserved < 0) return -1;
    ::close(reserved);
    std::string name = base + suffix;
    int fd = platform::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // Saved at once because the unlink of the base may overwrite errno, which decides below
    // whether another attempt makes sense.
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

// A busy mdmlink: the broadcast waits in the job database.
void store_broadcast(const BroadcastObject& b) {
  const std::string record = broadcast_record(b);
  // The row is later split at the separator without any escaping. A text "a)|(b" would come back
  // as text "a" with a group list starting with "b", so such a broadcast is refused and the
  // outcome stays none.
  if (b.sender.find(kRecordSeparator) != std::string::npos ||
      b.text.find(kRecordSeparator) != std::string::npos ||
      b.group_list.find(kRecordSeparator) != std::string::npos) {
    SLOG_D(3, "Broadcast not stored: a field holds the record separator [%s]", kRecordSeparator);
    return;
  }
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, "-%u-%d-%d", b.job_id, 0, static_cast<int>(b.priority));
  // Job 7 with priority 2 gives "/var/run/pending_jobs-7-0-2".
  const std::string path = std::string(kPendingRecordPath) + suffix;
  int fd = platform::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && write_all(fd, record);
  // close comes first in the expression so that the descriptor is released even after a failed
  // write; an error from close also makes the record unusable.
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  if (!ok) {
    SLOG_D(3, "Broadcast not stored: cannot write [%s]", path.c_str());
    platform::unlink(path);
    return;
  }
  g_srv.broadcast_outcome = BroadcastOutcome::stored;
  add_broadcast_to_pending_jobs(path.c_str(), static_cast<long>(record.size()), b.from_modem() ? 1 : 0);
}

struct Recipients {
  std::string records;  // 51-byte records in job-file order
  int count = 0;
  std::string text;  // the outbox record's recipient text: "," and each item
};

// Appends one fixed-size record: the number, cut at kRecipientNumberMax, and NUL bytes up to the
// record size. Count and records grow together, because the job file's header states the count.
void add_record(Recipients* r, const std::string& number) {
  std::string record(kRecipientRecordSize, '\0');
  std::memcpy(&record[0], number.data(), std::min(number.size(), kRecipientNumberMax));
  r->records += record;
  ++r->count;
}

// The sender first (a trigger received by a modem), then the members of the
// groups, each number once.
Recipients collect_recipients(const BroadcastObject& b, bool sender_first) {
  Recipients r;
  if (sender_first) {
    add_record(&r, b.sender);
    r.text += "," + b.sender;
  }
  recipient_set set;
  const std::string& list = b.group_list;
  // Only items followed by "]|[" are taken: "A]|[B]|[" yields A and B, while a last item without
  // the mark is ignored. The outbox text gets the group names, here ",A,B", and the job file gets
  // their members.
  for (size_t start = 0, at; (at = list.find("]|[", start)) != std::string::npos; start = at + 3) {
    const std::string group = list.substr(start, at - start);
    r.text += "," + group;
    group_expand(group, set);
  }
  for (const std::string& number : set) {
    // The sender already has the first record, so being a member of a group must not add a second
    // one.
    if (!(sender_first && number == b.sender)) add_record(&r, number);
  }
  return r;
}

// Builds three 32-bit integers in host byte order, then the text, then the records. With 51-byte
// records, a 5-byte text and 2 recipients make 12 + 5 + 102 = 119 bytes.
std::string job_file_bytes(const BroadcastObject& b, const std::string& text, const Recipients& r) {
  std::string out;
  put32(&out, static_cast<uint32_t>(r.count));
  put32(&out, static_cast<uint32_t>(b.encoding));
  put32(&out, static_cast<uint32_t>(text.size()));
  out += text;
  out += r.records;
  return out;
}

// Each of the three strings (recipients, message text, current user) is preceded by its 32-bit
// byte length, so none needs a terminator. The order of the fields is the format and has to stay
// as it is.
std::string outbox_bytes(const BroadcastObject& b, const std::string& text, const Recipients& r,
                         int for_http_client) {
  std::string out;
  put32(&out, static_cast<uint32_t>(r.text.size()));
  out += r.text;
  put32(&out, static_cast<uint32_t>(for_http_client));
  put32(&out, static_cast<uint32_t>(b.encoding));
  put32(&out, b.job_id);
  put32(&out, static_cast<uint32_t>(text.size()));
  out += text;
  const std::string user = g_srv.current_user;
  put32(&out, static_cast<uint32_t>(user.size()));
  out += user;
  return out;
}

// The outbox record to the outbox writer now, or kept for the http-client's outcome.
void deliver_outbox(const std::string& path, int for_http_client) {
  if (for_http_client == 0) {
    // A result above 0 leaves the file in place; otherwise the record is removed here so that it
    // does not pile up in /var/tmp.
    if (outbox_hand_over(path.c_str()) <= 0) platform::unlink(path);
    return;
  }
  // mkstemp creates an empty file to claim the name, and rename then replaces it in one step. On
  // failure both the record and the placeholder are removed.
  std::string pending = "/var/tmp/XXXXXX";
  int fd = platform::mkstemp(&pending);
  if (fd >= 0) ::close(fd);
  if (fd < 0 || platform::rename(path, pending) != 0) {
    SLOG_D(3, "Outbox record [%s] cannot wait for the http-client; dropped", path.c_str());
    platform::unlink(path);
    if (fd >= 0) platform::unlink(pending);
    return;
  }
  g_srv.pending_outbox_record = pending;
}

// Writes the job file and the outbox record; false when there is no recipient
// or a file cannot be written (nothing is left behind then).
bool make_job(const BroadcastObject& b, int for_http_client) {
  std::string text = b.text;
  strip_carriage_returns(text.data());
  // The in-place edit works on the characters and cannot change the string's size, so the string
  // is cut at its first NUL. The lengths written to both files depend on this.
  text.resize(std::strlen(text.c_str()));
  const Recipients r = collect_recipients(b, for_http_client == 0 && b.from_modem());
  if (r.count == 0) {
    SLOG_D(3, "Broadcast without recipients. Groups: [%s]", b.group_list.c_str());
    g_srv.broadcast_outcome = BroadcastOutcome::no_recipients;
    return false;
  }
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, "-%u-%u-%d", b.job_id, static_cast<unsigned>(b.modem_index),
                static_cast<int>(b.priority));
  std::string job_path, outbox_path;
  int job = create_fresh_file("/tmp/", suffix, &job_path);
  int outbox = job >= 0 ? create_fresh_file("/var/tmp/", "", &outbox_path) : -1;
  // The name has to fit the g_srv buffer with its NUL, or it would be cut when copied below. This
  // is tested before any byte is written.
  bool ok = outbox >= 0 && job_path.size() < sizeof g_srv.filename_to_mdmlink &&
            write_all(job, job_file_bytes(b, text, r)) &&
            write_all(outbox, outbox_bytes(b, text, r, for_http_client));
  if (job >= 0) ok = ::close(job) == 0 && ok;
  if (outbox >= 0) ok = ::close(outbox) == 0 && ok;
  if (!ok) {
    SLOG_D(3, "Broadcast job not made: [%s]", job_path.c_str());
    if (job >= 0) platform::unlink(job_path);
    if (outbox >= 0) platform::unlink(outbox_path);
    return false;
  }
  // Published only after both files are written and closed, so the name refers to a complete job.
  std::snprintf(g_srv.filename_to_mdmlink, sizeof g_srv.filename_to_mdmlink, "%s", job_path.c_str());
  deliver_outbox(outbox_path, for_http_client);
  return true;
}

}  // namespace

// The head needs at most 56 characters: four integers of up to 11 and four separators of 3. The
// text length is informative, as the fields are bounded by the separators.
std::string broadcast_record(const BroadcastObject& b) {
  char head[80];
  std::snprintf(head, sizeof head, "%d)|(%d)|(%d)|(%d)|(", static_cast<int>(b.job_id),
                static_cast<int>(b.modem_index), static_cast<int>(b.encoding),
                static_cast<int>(b.text.size()));
  return head + b.sender + kRecordSeparator + b.text + kRecordSeparator + b.group_list;
}

void broadcast_trigger(std::unique_ptr<BroadcastObject> object, int for_http_client) {
  g_srv.broadcast_outcome = BroadcastOutcome::none;
  if (!object) return;
  // Only a trigger for mdmlink is stored while the dispatch is busy; one for the http-client goes
  // on to make its job at once.
  if (for_http_client == 0 && g_srv.dispatch_busy == 1) {
    store_broadcast(*object);
    return;
  }
  // On failure the busy mark is left alone. The outcome is no_recipients for an empty recipient
  // list and none when a file could not be made.
  if (!make_job(*object, for_http_client)) return;
  g_srv.dispatch_busy = 1;
  g_srv.broadcast_outcome = BroadcastOutcome::sent_now;
}
