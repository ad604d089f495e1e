// Placeholder until storing requests in the job database is built: nothing is
// stored, and the request file is left where it is.
#include "msgcore/core/srvlog.h"
#include "msgcore/jobs/job_file.h"

static constexpr const char* kSource = "job_file";

void add_to_pending_jobs(const char* command) {
  SLOG_D(3, "Request not stored (not available): [%s]", command);
}

int insert_job(const char* path, long length, const char* header) {
  SLOG_D(3, "Job not stored (not available): [%s], %ld bytes, header [%s]", path, length, header);
  return 0;
}

void add_broadcast_to_pending_jobs(const char* path, long length, int flag) {
  SLOG_D(3, "Broadcast not stored (not available): [%s], %ld bytes, flag %d", path, length, flag);
}

int job_row_reader(void*, int, char**, char**) { return 0; }
