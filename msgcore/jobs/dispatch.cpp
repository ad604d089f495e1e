// Pending-job dispatch: the next stored job, highest priority first, to
// mdmlink when it is ready or to the http-client when it asks.
#include "msgcore/jobs/dispatch.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/platform.h"
#include "msgcore/core/sockets.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/core/state.h"
#include "msgcore/jobs/broadcast_dispatch.h"
#include "msgcore/jobs/job_file.h"
#include "msgcore/jobs/job_handover.h"
#include "msgcore/jobs/pending_row.h"
#include "msgcore/jobs/send_request.h"

static constexpr const char* kSource = "job_file";

namespace {

// Takes the oldest row of the highest priority that has rows; false when none.
bool take_next_row() {
  for (int priority = 3; priority >= 1; --priority) {
    if (g_jobs.priority[priority] <= 0) continue;
    g_pending_row = PendingRow{};
    // The reader stops the statement after the row it took (reported as an
    // abort). A row without data stays, but does not hold up those behind it.
    exec_sql("select * from job_table where (modem_index = ?) AND priority=? AND job_data <> '' limit 1",
             {0, priority}, 0);
    if (g_pending_row.found) return true;
  }
  return false;
}

}  // namespace

bool delete_pending_row(const PendingRow& row) {
  if (exec_sql("delete from job_table where rowid in (select rowid from job_table where (job_header = ? AND "
               "priority = ? AND modem_index = ? AND dt_time = ?) limit 1)",
               {row.header, row.priority, row.modem_index, row.stamp}, 2) != 1 ||
      sql_rows_changed() == 0) {
    return false;
  }
  count_deleted_row(row.modem_index, row.priority);
  if (g_jobs.db_full != 0) {
    platform::unlink(kJobFullMarker);
    g_jobs.db_full = 0;
  }
  return true;
}

namespace {

// A stored send request; true when its job went out.
bool dispatch_send_request(const PendingRow& row, int for_http_client) {
  if (for_http_client == 0) {
    send_job_to_mdmlink_handler(row.header.c_str());
    return g_srv.dispatch_busy == 1;
  }
  if (!send_sms_handler(row.header.c_str(), 1)) return false;
  notify_http_client(g_srv.api_flag);
  return true;
}

}  // namespace

void create_job_from_pending_jobs(int for_http_client) {
  if (for_http_client == 0 && g_srv.dispatch_busy == 1) return;
  // A row that makes no job (an unusable one, a missing recipient) is
  // deleted, and the next one is taken: nothing else would ask for it.
  for (int attempts = g_jobs.total + 1; attempts > 0; --attempts) {
    if (!take_next_row()) break;
    const PendingRow row = g_pending_row;
    g_srv.filename_to_mdmlink[0] = '\0';  // the name of this row's job, once it has one
    SLOG_D(5, "Stored job: [%s], priority %d, stored %s", row.header.c_str(), row.priority, row.stamp.c_str());
    bool handed = false;
    // A server killed between the hand-over and the deletion below must not
    // leave the row to be sent a second time: the hand-over keeps its origin.
    handover_origin(for_http_client == 0 ? &row : nullptr);
    if (!row.unusable && (row.kind == RowKind::api_send || row.kind == RowKind::web_send)) {
      handed = dispatch_send_request(row, for_http_client);
    } else if (!row.unusable) {
      BroadcastDispatch d = dispatch_broadcast(row, for_http_client);
      if (d == BroadcastDispatch::keep_row) {
        handover_origin(nullptr);
        return;
      }
      handed = d == BroadcastDispatch::handed;
    }
    handover_origin(nullptr);
    delete_pending_row(row);
    if (handed) return;
  }
  if (for_http_client != 0) {
    notify_http_client(2);
    g_srv.dispatch_busy = 1;
  }
}

void notify_http_client(int kind) {
  if (kind == 2) {
    SLOG_D(5, "No job waiting: NOJOBS to the http-client");
    send_to_http_client("NOJOBS", sizeof "NOJOBS");
    return;
  }
  count_job_sent_to_http_client();
  g_srv.dispatch_busy = 1;
  if (g_srv.api_flag == 0) {
    SLOG_D(5, "Job to the http-client: [%s]", g_srv.filename_to_mdmlink);
    send_to_http_client(g_srv.filename_to_mdmlink, sizeof g_srv.filename_to_mdmlink);
    return;
  }
  std::string text = std::string(g_srv.filename_to_mdmlink) + "api";
  SLOG_D(5, "Job to the http-client: [%s]", text.c_str());
  send_to_http_client(text.c_str(), text.size() + 1);
  g_srv.api_flag = 0;
}
