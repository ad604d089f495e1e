// Placeholder until the pending-job dispatch is built. Nothing is ever stored
// yet, so the http-client is told that no job waits.
#include "msgcore/core/sockets.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/core/state.h"
#include "msgcore/jobs/dispatch.h"
#include "msgcore/jobs/job_file.h"

static constexpr const char* kSource = "job_file";

void create_job_from_pending_jobs(int for_http_client) {
  if (for_http_client == 0 && g_srv.dispatch_busy == 1) return;
  SLOG_D(5, "No stored job to dispatch (store not available). For http-client: %d",
         for_http_client);
  if (for_http_client != 0) {
    notify_http_client(2);
    g_srv.dispatch_busy = 1;
  }
}

void notify_http_client(int kind) {
  if (kind == 2) {
    send_to_http_client("NOJOBS", sizeof "NOJOBS");
    return;
  }
  SLOG_D(3, "Job not announced to the http-client (not available): kind %d", kind);
}

int job_row_reader(void*, int, char**, char**) { return 0; }
