// The job store: the SQLite database /var/Jobs/PendingJobs.db with its one
// table, the in-memory job counters, the statistics file and the hp_jobexist
// flags that tell mdmlink that high-priority jobs wait.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "msgcore/core/state.h"

constexpr const char* kJobDatabase = "/var/Jobs/PendingJobs.db";
constexpr const char* kJobTable = "job_table";
constexpr const char* kJobStatsFile = "/var/run/job_stats_file";
constexpr const char* kJobFullMarker = "/var/Jobs/jobfull";
constexpr const char* kQueryTrace = "/var/run/query";
constexpr int kHpJobexistKey = 12;
constexpr int kHpJobexistSize = 18;
// Stores are refused once the database file is larger than this.
constexpr long kMaxDatabaseSize = 4194303;
// A request (text form or broadcast record) is stored only up to this size.
constexpr long kMaxStoredRequest = 5120;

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
// Sets the job counters from the rows the database holds (a restarted server
// dispatches what an earlier one stored) and rewrites the statistics.
void init_job_counters();

// A value bound to a "?" of a statement.
struct SqlValue {
  enum class Kind { text, integer } kind;
  std::string_view text;
  long long number = 0;
  SqlValue(std::string_view t) : kind(Kind::text), text(t) {}
  SqlValue(const std::string& t) : kind(Kind::text), text(t) {}
  SqlValue(const char* t) : kind(Kind::text), text(t) {}
  SqlValue(int n) : kind(Kind::integer), number(n) {}
  SqlValue(long long n) : kind(Kind::integer), number(n) {}
};

// Runs one statement with row handler 0 (job row reader), 1 (count reader),
// 2 or 3 (accept every row); the values are bound to its "?" in order.
// 1 on success, -1 on failure ("SQL error: ..." on standard error; a handler
// that stops the statement counts as a failure).
int exec_sql(const char* statement, std::initializer_list<SqlValue> values, int handler);
int exec_sql(const char* statement, int handler);
// Rows that the last statement changed.
int sql_rows_changed();
// Result of the count reader (handler 1).
extern long exec_sql_count_result;

// Bytes the database file holds in use (its size less its free pages); 0
// when the file is missing.
long database_size();
// Rewrites /var/run/job_stats_file from the counters.
void write_job_stats();
// No priority-3 job waits any more (they were cancelled): every modem's count
// and hp_jobexist flag to 0.
void clear_hp_jobs();
// Adds one job handed to mdmlink (a counter that turns negative restarts at 0)
// and rewrites the statistics.
void count_job_sent_to_mdmlink();
// The same for a job handed to the http-client.
void count_job_sent_to_http_client();
// A row of this modem and priority was stored / deleted: counters, statistics
// and the modem's hp_jobexist flag follow.
void count_stored_row(int modem_index, int priority);
void count_deleted_row(int modem_index, int priority);
// Sets a modem's 16-bit flag in the attached hp_jobexist segment.
void set_hp_jobexist_flag(int modem_index, uint16_t value);

// The one connection (nullptr before init_sqlite and after close).
sqlite3* job_database();
void close_job_database();

// Row handler 0, the job row reader of the pending-job dispatch.
int job_row_reader(void* context, int columns, char** values, char** names);

// Storing requests.
// Stores a "send-sms" request; the request file is consumed.
void add_to_pending_jobs(const char* command);
// Stores a request file under a header: 1 when a row was stored, else 0.
// The file is deleted in every case.
int insert_job(const char* path, long length, const char* header);
// Stores a broadcast record file; flag set for a trigger received by a modem.
void add_broadcast_to_pending_jobs(const char* path, long length, int flag);
