// The job store: the SQLite database /var/Jobs/PendingJobs.db with its one
// table, the in-memory job counters, the statistics file and the hp_jobexist
// flags that tell mdmlink that high-priority jobs wait.
#pragma once

#include <sqlite3.h>

#include <cstdint>

#include "msgcore/core/state.h"

constexpr const char* kJobDatabase = "/var/Jobs/PendingJobs.db";
constexpr const char* kJobTable = "job_table";
constexpr const char* kJobStatsFile = "/var/run/job_stats_file";
constexpr int kHpJobexistKey = 12;
constexpr int kHpJobexistSize = 18;

struct JobCounters {
  int32_t total = 0;
  int32_t priority[4] = {0, 0, 0, 0};  // [1], [2], [3] used
  int32_t hp_jobs[kMaxModems] = {0};   // priority-3 jobs per modem index
  int32_t to_http_client = 0;
  int32_t to_mdmlink = 0;
  int32_t db_full = 0;
};

extern JobCounters g_jobs;

// Opens or creates the database (and its table); 0, or ends the process with status 1.
int init_sqlite();
// Creates the key-12 segment and sets its flags from the database; 0, or -1
// when the segment cannot be had (the server then shuts down with status 1).
int init_hp_jobexist();
// Runs a statement with row handler 0 (job row reader), 1 (count reader),
// 2 or 3 (accept every row). 1 on success, -1 on failure.
int exec_sql(const char* statement, int handler);
// Result of the count reader (handler 1).
extern long exec_sql_count_result;
// Rewrites /var/run/job_stats_file from the counters.
void write_job_stats();
// No priority-3 job waits any more (they were cancelled): every modem's count
// and hp_jobexist flag to 0.
void clear_hp_jobs();
// Adds one job handed to mdmlink (a counter that turns negative restarts at 0)
// and rewrites the statistics.
void count_job_sent_to_mdmlink();

// The one connection (nullptr before init_sqlite and after close).
sqlite3* job_database();
void close_job_database();

// Row handler 0, the job row reader of the pending-job dispatch.
int job_row_reader(void* context, int columns, char** values, char** names);

// Storing send requests (filled in with the job store).
// Stores a "send-sms" request; the request file is consumed.
void add_to_pending_jobs(const char* command);
// Stores a request file under a header: 1 when a row was stored, else 0.
int insert_job(const char* path, long length, const char* header);
// Stores a broadcast record file; flag set for a trigger received by a modem.
void add_broadcast_to_pending_jobs(const char* path, long length, int flag);
