// The in-memory job counters, the statistics file that shows them and the
// hp_jobexist flags that follow the priority-3 counts.
#include <cstdio>

#include "msgcore/core/srvlog.h"
#include "msgcore/jobs/job_file.h"
#include "msgcore/jobs/rewritten_file.h"

static constexpr const char* kSource = "job_file";

JobCounters g_jobs;

namespace {

int32_t incremented(int32_t counter) {
  // Wraps like the 32-bit counter it is, then restarts at 0.
  int32_t next = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u);
  return next < 0 ? 0 : next;
}

}  // namespace

void set_hp_jobexist_flag(int modem_index, uint16_t value) {
  // The segment's 18 bytes hold nine 16-bit flags, indices 0 to 8. The pointer is null until
  // init_hp_jobexist has attached the segment, and calls before that do nothing.
  if (g_srv.hp_jobexist != nullptr && modem_index >= 0 && modem_index < kHpJobexistSize / 2) {
    g_srv.hp_jobexist[modem_index] = value;
  }
}

void write_job_stats() {
  char text[96];
  std::snprintf(text, sizeof text, "%d\n%d\n%d\n%d\n%d\n%d", g_jobs.total, g_jobs.priority[1], g_jobs.priority[2],
                g_jobs.priority[3], g_jobs.to_http_client, g_jobs.to_mdmlink);
  if (!rewrite_file(kJobStatsFile, text)) SLOG_D(3, "Cannot write [%s]", kJobStatsFile);
}

void count_job_sent_to_mdmlink() {
  g_jobs.to_mdmlink = incremented(g_jobs.to_mdmlink);
  write_job_stats();
}

void count_job_sent_to_http_client() {
  g_jobs.to_http_client = incremented(g_jobs.to_http_client);
  write_job_stats();
}

void count_stored_row(int modem_index, int priority) {
  ++g_jobs.total;
  if (priority >= 1 && priority <= 3) ++g_jobs.priority[priority];
  write_job_stats();
  if (priority == 3 && modem_index >= 0 && modem_index < kMaxModems) {
    // The flag is raised only when the count leaves 0; further priority-3 rows of the same modem
    // just add to the count.
    if (g_jobs.hp_jobs[modem_index]++ == 0) set_hp_jobexist_flag(modem_index, 1);
  }
}

void count_deleted_row(int modem_index, int priority) {
  --g_jobs.total;
  if (priority >= 1 && priority <= 3) --g_jobs.priority[priority];
  write_job_stats();
  if (priority == 3 && modem_index >= 0 && modem_index < kMaxModems) {
    // The flag drops with the last priority-3 row: from 2 to 1 it stays up, from 1 to 0 it is
    // cleared. A count that would fall below 0 is put back to 0, so the next stored row raises the
    // flag again.
    if (--g_jobs.hp_jobs[modem_index] <= 0) {
      g_jobs.hp_jobs[modem_index] = 0;
      set_hp_jobexist_flag(modem_index, 0);
    }
  }
}
