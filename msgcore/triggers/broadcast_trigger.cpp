/*
 * Turns the pending broadcast object into either a stored record, when mdmlink is busy, or a job
 * file with an outbox record. The object arrives in g_broadcast and is used up by the run. Results
 * go back through g_srv: the outcome, the job file name and the busy flag, which callers read
 * after the call. The current user must be set beforehand, as the outbox record takes it from
 * there.
 */
#include "msgcore/triggers/broadcast_trigger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/platform.h"
#include "msgcore/addressbook/groups.h"
#include "msgcore/addressbook/recipient_set.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/core/state.h"
#include "msgcore/jobs/file_bytes.h"
#include "msgcore/jobs/job_file.h"
#include "msgcore/jobs/job_file_format.h"
#include "msgcore/jobs/outbox_record.h"
#include "msgcore/jobs/temp_names.h"
#include "msgcore/jobs/utilities.h"

static constexpr const char* kSource = "messageprocessor";

namespace {

constexpr const char* kPendingRecordPath = "/var/run/pending_jobs";
constexpr const char* kRecordSeparator = ")|(";

// A busy mdmlink: the broadcast waits in the job database.
void store_broadcast(const BroadcastObject& b) {
  const std::string record = broadcast_record(b);
  // The record joins its fields without escaping, so a text such as "a)|(b" would shift the fields
  // after it. Such a broadcast is dropped before any file is created, and the outcome stays none.
  if (b.sender.find(kRecordSeparator) != std::string::npos ||
      b.text.find(kRecordSeparator) != std::string::npos ||
      b.group_list.find(kRecordSeparator) != std::string::npos) {
    SLOG_D(3, "Broadcast not stored: a field holds the record separator [%s]", kRecordSeparator);
    return;
  }
  char suffix[48];
  // Job 12 with priority 2 gives "/var/run/pending_jobs-12-0-2". The middle number is fixed at 0;
  // the modem index travels inside the record.
  std::snprintf(suffix, sizeof suffix, "-%u-%d-%d", b.job_id, 0, static_cast<int>(b.priority));
  const std::string path = std::string(kPendingRecordPath) + suffix;
  // O_NOFOLLOW makes the open fail when a symbolic link stands at this predictable path.
  int fd = platform::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && write_all(fd, record);
  // The close stands first so that it runs even after a failed write, and its own failure counts
  // as one too.
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  if (!ok) {
    SLOG_D(3, "Broadcast not stored: cannot write [%s]", path.c_str());
    platform::unlink(path);
    return;
  }
  g_srv.broadcast_outcome = BroadcastOutcome::stored;
  add_broadcast_to_pending_jobs(path.c_str(), static_cast<long>(record.size()), broadcast_from_modem(b) ? 1 : 0);
}

struct Recipients {
  std::string records;  // 51-byte records in job-file order
  int count = 0;
  std::string text;  // the outbox record's recipient text: "," and each item
};

void add_record(Recipients* r, const std::string& number) {
  // The record is zero-filled to its fixed size and a longer number is cut: "5550100" takes 7
  // bytes and leaves 44 zeros.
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
  // Each group name must be followed by "]|[": "A]|[B]|[" yields A and B, while text after the
  // last separator is ignored.
  for (size_t start = 0, at; (at = list.find("]|[", start)) != std::string::npos; start = at + 3) {
    const std::string group = list.substr(start, at - start);
    r.text += "," + group;
    group_expand(group, set);
  }
  for (const std::string& number : set) {
    // The sender already has the first record. The comparison is exact, so the same phone written
    // with and without "+" counts as two recipients.
    if (!(sender_first && number == b.sender)) add_record(&r, number);
  }
  return r;
}

// Three 32-bit integers in the machine's byte order, then the text, then the records. Two
// recipients and "Hello" make 12 + 5 + 102 = 119 bytes.
std::string job_file_bytes(const BroadcastObject& b, const std::string& text, const Recipients& r) {
  std::string out;
  for (int32_t v : {static_cast<int32_t>(r.count), b.encoding, static_cast<int32_t>(text.size())})
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
  out += text;
  out += r.records;
  return out;
}

OutboxRecord outbox_of(const BroadcastObject& b, const std::string& text, const Recipients& r,
                       int for_http_client) {
  OutboxRecord o;
  o.recipients = r.text;
  o.outcome = for_http_client;
  o.encoding = b.encoding;
  o.job_id = b.job_id;
  o.text = text;
  o.user = g_srv.current_user;
  return o;
}

// Writes the job file and the outbox record; false when there is no recipient
// or a file cannot be written (nothing is left behind then).
bool make_job(const BroadcastObject& b, int for_http_client) {
  std::string text = b.text;
  strip_carriage_returns(text.data());
  // Stripping shortens the text in place; the resize makes size() agree, since the job file stores
  // that length.
  text.resize(std::strlen(text.c_str()));
  const Recipients r = collect_recipients(b, for_http_client == 0 && broadcast_from_modem(b));
  if (r.count == 0) {
    SLOG_D(3, "Broadcast without recipients. Groups: [%s]", b.group_list.c_str());
    g_srv.broadcast_outcome = BroadcastOutcome::no_recipients;
    return false;
  }
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, "-%u-%u-%d", b.job_id, static_cast<unsigned>(b.modem_index),
                static_cast<int>(b.priority));
  std::string job_path, outbox_path = kOutboxTemplate;
  int job = create_named_job_file(kJobFilePrefix, suffix, &job_path);
  int outbox = job >= 0 ? create_temp_file(&outbox_path) : -1;
  // The path must fit the g_srv buffer with its terminator, or a cut-off name would be announced.
  bool ok = outbox >= 0 && job_path.size() < sizeof g_srv.filename_to_mdmlink &&
            write_all(job, job_file_bytes(b, text, r));
  if (job >= 0) ok = ::close(job) == 0 && ok;
  if (outbox >= 0) ok = write_outbox_record(outbox, outbox_of(b, text, r, for_http_client)) && ok;
  if (!ok) {
    SLOG_D(3, "Broadcast job not made: [%s]", job_path.c_str());
    if (job >= 0) platform::unlink(job_path);
    if (outbox >= 0) platform::unlink(outbox_path);
    return false;
  }
  // The name is published only once both files are written, so a failure leaves the previous name
  // untouched.
  std::snprintf(g_srv.filename_to_mdmlink, sizeof g_srv.filename_to_mdmlink, "%s", job_path.c_str());
  deliver_outbox_record(outbox_path, for_http_client);
  return true;
}

}  // namespace

std::string broadcast_record(const BroadcastObject& b) {
  char head[80];
  // Job 12, modem 1, encoding 0, sender "555", text "Hi" and group list "A]|[" give
  // "12)|(1)|(0)|(2)|(555)|(Hi)|(A]|[".
  std::snprintf(head, sizeof head, "%d)|(%d)|(%d)|(%d)|(", static_cast<int>(b.job_id),
                static_cast<int>(b.modem_index), static_cast<int>(b.encoding),
                static_cast<int>(b.text.size()));
  return head + b.sender + kRecordSeparator + b.text + kRecordSeparator + b.group_list;
}

bool broadcast_from_modem(const BroadcastObject& b) { return b.sender != "0"; }

void broadcast_trigger(int for_http_client) {
  g_srv.broadcast_outcome = BroadcastOutcome::none;
  if (!g_broadcast) return;
  // The object is moved out and cleared before the work starts, so one broadcast cannot run twice,
  // whatever the result.
  const BroadcastObject b = std::move(*g_broadcast);
  g_broadcast.reset();
  // The busy flag holds back only jobs for mdmlink; the http-client's jobs go ahead regardless.
  if (for_http_client == 0 && g_srv.dispatch_busy == 1) {
    store_broadcast(b);
    return;
  }
  if (!make_job(b, for_http_client)) return;
  // Set only after a job was really made; a failed or empty broadcast must not leave the dispatch
  // marked busy.
  g_srv.dispatch_busy = 1;
  g_srv.broadcast_outcome = BroadcastOutcome::sent_now;
}
