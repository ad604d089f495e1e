/*
 * Turns a stored row into the global broadcast object g_broadcast and runs the broadcast trigger
 * on it. dispatch_broadcast takes user and priority from the row's header, loads the request file
 * and removes it, then goes on to the http-client or to mdmlink. Both ways learn the trigger's
 * result from g_srv.broadcast_outcome and set it back to none, so that no result carries over to
 * the next row.
 */
#include "msgcore/jobs/broadcast_dispatch.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "common/parsing.h"
#include "common/platform.h"
#include "msgcore/core/sockets.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/core/state.h"
#include "msgcore/jobs/broadcast_request.h"
#include "msgcore/jobs/dispatch.h"
#include "msgcore/jobs/file_bytes.h"
#include "msgcore/jobs/job_file.h"
#include "msgcore/jobs/job_handover.h"
#include "msgcore/jobs/temp_names.h"
#include "msgcore/jobs/utilities.h"

static constexpr const char* kSource = "job_file";

namespace {

constexpr size_t kBroadcastAnnouncementSize = 120;

// The rebuilt request read into g_broadcast: false when it cannot be opened
// (*missing false) or is missing, empty or unreadable (*missing true).
bool load_broadcast(const PendingRow& row, int priority, bool* missing) {
  *missing = file_size(row.request_path.c_str()) <= 0;
  if (*missing) return false;
  std::string bytes;
  // *missing is false by now, so a file that has content but cannot be read keeps its row.
  if (!read_file_bytes(row.request_path, static_cast<size_t>(kMaxStoredRequest) * 2, &bytes)) return false;
  BroadcastObject b;
  *missing = !unpack_broadcast_request(bytes, &b);
  if (*missing) return false;
  b.priority = priority;
  std::fprintf(stderr, "%s\n%s\n%s\n", b.sender.c_str(), b.text.c_str(), b.group_list.c_str());
  // Set only after unpacking has succeeded; a failed load leaves the global object as it was.
  g_broadcast = b;
  return true;
}

// A trigger received by a modem: its sender is told, through a stored request.
bool queue_sender_request() {
  std::string path;
  int fd = create_named_job_file("/tmp/smsreq", "-0-0-3", &path);
  if (fd < 0) return false;
  ::close(fd);
  // On failure the file is removed and no pending job is added, so no job refers to a request that
  // was not written.
  if (write_sender_request(path.c_str()) != 0) {
    platform::unlink(path);
    return false;
  }
  add_to_pending_jobs(("send-sms " + path).c_str());
  return true;
}

BroadcastDispatch to_http_client() {
  // Comes before the trigger, so a failure here ends the dispatch before any job is made. API
  // requests skip this step.
  if (g_srv.api_flag == 0 && !queue_sender_request()) {
    SLOG_D(3, "Sender request cannot be written; broadcast dropped");
    g_broadcast.reset();
    return BroadcastDispatch::dropped;
  }
  run_broadcast_trigger(1);
  const bool sent = g_srv.broadcast_outcome == BroadcastOutcome::sent_now;
  g_srv.broadcast_outcome = BroadcastOutcome::none;
  if (!sent) return BroadcastDispatch::dropped;
  notify_http_client(g_srv.api_flag);
  return BroadcastDispatch::handed;
}

BroadcastDispatch to_mdmlink(const PendingRow& row, int modem_index, unsigned int job_id) {
  run_broadcast_trigger(0);
  const BroadcastOutcome outcome = g_srv.broadcast_outcome;
  g_srv.broadcast_outcome = BroadcastOutcome::none;
  if (outcome == BroadcastOutcome::no_recipients) {
    uint8_t modem = 0;
    int priority = 2;
    // The id in the job's file name comes first and the request's own id is the fallback; if both
    // are 0, no status is written.
    unsigned int id = job_name_fields(g_srv.filename_to_mdmlink, &modem, &priority);
    if (id == 0) id = job_id;
    if (id > 0) api_change_status(id, kStatusBroadcastNotDone);
  }
  if (outcome != BroadcastOutcome::sent_now) return BroadcastDispatch::dropped;
  char datagram[kBroadcastAnnouncementSize] = {0};
  if (row.kind == RowKind::modem_broadcast) {
    // The limit on the name keeps the text inside the 120 bytes: 19 + 1 + 1 + 1 + 90 = 112
    // characters with a one-digit index, plus the NUL. The whole zero-filled buffer is handed
    // over, not just the text.
    std::snprintf(datagram, sizeof datagram, "%s %d %.90s", "ISABROADCASTTRIGGER", modem_index,
                  g_srv.filename_to_mdmlink);
  } else {
    std::snprintf(datagram, sizeof datagram, "api %.99s", g_srv.filename_to_mdmlink);
  }
  hand_job_to_mdmlink(datagram, sizeof datagram, g_srv.filename_to_mdmlink);
  count_job_sent_to_mdmlink();
  std::fprintf(stderr, "debug: %s: %d: %s: Job sent to mdmlink\n", kSource, __LINE__, __func__);
  return BroadcastDispatch::handed;
}

}  // namespace

BroadcastDispatch dispatch_broadcast(const PendingRow& row, int for_http_client) {
  std::istringstream words(row.header);
  std::string kind, user;
  int priority = 2;
  // The priority stays 2 when the header ends after the user.
  words >> kind >> user >> priority;
  std::snprintf(g_srv.current_user, sizeof g_srv.current_user, "%s", user.c_str());
  g_srv.api_flag = row.kind == RowKind::api_broadcast ? 1 : 0;
  bool missing = false;
  if (!load_broadcast(row, priority, &missing)) {
    if (!missing) return BroadcastDispatch::keep_row;
    platform::unlink(row.request_path);
    return BroadcastDispatch::dropped;
  }
  // The request now lives in g_broadcast, so from here on a dropped broadcast has no file to be
  // retried from.
  platform::unlink(row.request_path);
  // Copied out before the trigger runs, because to_mdmlink needs both values after it.
  const int modem_index = g_broadcast->modem_index;
  const unsigned int job_id = g_broadcast->job_id;
  return for_http_client != 0 ? to_http_client() : to_mdmlink(row, modem_index, job_id);
}
