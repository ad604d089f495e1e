#include "msgcore/jobs/job_file.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/platform.h"
#include "msgcore/core/signals.h"
#include "msgcore/core/srvlog.h"

static constexpr const char* kSource = "job_file";

JobCounters g_jobs;
long exec_sql_count_result = 0;

namespace {

sqlite3* g_db = nullptr;

int count_reader(void*, int columns, char** values, char**) {
  if (columns > 0 && values[0] != nullptr) exec_sql_count_result = std::strtol(values[0], nullptr, 10);
  return 0;
}

int accept_row(void*, int, char**, char**) { return 0; }

// Opens the database file; on failure the process ends with status 1.
void open_or_exit(const std::string& real) {
  if (sqlite3_open(real.c_str(), &g_db) != SQLITE_OK) {
    std::fprintf(stderr, "debug: %s: %d: %s: Can't open database: %s\n", kSource, __LINE__,
                 "init_sqlite", sqlite3_errmsg(g_db));
    sqlite3_close(g_db);
    g_db = nullptr;
    std::exit(1);
  }
}

}  // namespace

sqlite3* job_database() { return g_db; }

void close_job_database() {
  if (g_db != nullptr) sqlite3_close(g_db);
  g_db = nullptr;
}

int init_sqlite() {
  g_srv.sql_cmd = static_cast<char*>(std::calloc(kSqlBufferSize, 1));
  if (g_srv.sql_cmd == nullptr) std::exit(1);
  std::string real = platform::real_path(kJobDatabase);
  if (FILE* existing = std::fopen(real.c_str(), "r")) {
    std::fclose(existing);
    open_or_exit(real);
    return 0;
  }
  std::snprintf(g_srv.sql_cmd, kSqlBufferSize,
                "create table %s (job_header varchar(300), modem_index INTEGER, priority "
                "INTEGER,  dt_time datetime, job_data varchar(5120))",
                kJobTable);
  open_or_exit(real);
  char* error = nullptr;
  if (sqlite3_exec(g_db, g_srv.sql_cmd, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "SQL error: %s\n", error != nullptr ? error : "");
    sqlite3_free(error);
  }
  std::memset(g_srv.sql_cmd, 0, kSqlBufferSize);
  return 0;
}

int exec_sql(const char* statement, int handler) {
  int (*callback)(void*, int, char**, char**) = accept_row;
  if (handler == 0) callback = job_row_reader;
  if (handler == 1) callback = count_reader;
  char* error = nullptr;
  if (g_db == nullptr || sqlite3_exec(g_db, statement, callback, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "SQL error: %s\n",
                 error != nullptr ? error : (g_db == nullptr ? "no database" : ""));
    sqlite3_free(error);
    return -1;
  }
  return 1;
}

int init_hp_jobexist() {
  g_jobs.hp_jobs[0] = 0;
  int id = shmget(platform::ipc_key(kHpJobexistKey), kHpJobexistSize, IPC_CREAT | 0777);
  if (id < 0) return -1;
  void* at = shmat(id, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) return -1;
  g_srv.hp_jobexist = static_cast<uint16_t*>(at);
  std::memset(at, 0, 4);
  for (int index = 0; index < g_srv.modem_count && index < kMaxModems; ++index) {
    char statement[160];
    std::snprintf(statement, sizeof statement,
                  "select count(*) from %s where (modem_index='%d' AND priority='%d')", kJobTable,
                  index, 3);
    exec_sql_count_result = 0;
    exec_sql(statement, 1);  // a failure has written its "SQL error" line
    if (exec_sql_count_result > 0) {
      g_jobs.hp_jobs[index] = static_cast<int32_t>(exec_sql_count_result);
      if (index < kHpJobexistSize / 2) g_srv.hp_jobexist[index] = 1;
    }
  }
  return 0;
}

void clear_hp_jobs() {
  for (int index = 0; index < g_srv.modem_count && index < kMaxModems; ++index) {
    g_jobs.hp_jobs[index] = 0;
    if (g_srv.hp_jobexist != nullptr && index < kHpJobexistSize / 2) g_srv.hp_jobexist[index] = 0;
  }
}

void write_job_stats() {
  FILE* f = platform::fopen(kJobStatsFile, "w+");
  if (f == nullptr) {
    SLOG_D(3, "Cannot write [%s]", kJobStatsFile);
    return;
  }
  std::fprintf(f, "%d\n%d\n%d\n%d\n%d\n%d", g_jobs.total, g_jobs.priority[1], g_jobs.priority[2],
               g_jobs.priority[3], g_jobs.to_http_client, g_jobs.to_mdmlink);
  std::fclose(f);
}

void count_job_sent_to_mdmlink() {
  // Wraps like the 32-bit counter it is, then restarts at 0.
  g_jobs.to_mdmlink = static_cast<int32_t>(static_cast<uint32_t>(g_jobs.to_mdmlink) + 1u);
  if (g_jobs.to_mdmlink < 0) g_jobs.to_mdmlink = 0;
  write_job_stats();
}
