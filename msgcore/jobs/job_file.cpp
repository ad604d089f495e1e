// The job database: opening it, running statements with bound values and
// their row handlers, the hp_jobexist segment and the counts taken at start-up.
#include "msgcore/jobs/job_file.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/parsing.h"
#include "common/platform.h"
#include "msgcore/core/srvlog.h"

static constexpr const char* kSource = "job_file";

long exec_sql_count_result = 0;

namespace {

sqlite3* g_db = nullptr;

using RowHandler = int (*)(void*, int, char**, char**);

int count_reader(void*, int columns, char** values, char**) {
  // SQL NULL arrives as a null pointer; the result then keeps the value it had.
  if (columns > 0 && values[0] != nullptr) exec_sql_count_result = std::strtol(values[0], nullptr, 10);
  return 0;
}

int accept_row(void*, int, char**, char**) { return 0; }

RowHandler row_handler(int number) {
  if (number == 0) return job_row_reader;
  if (number == 1) return count_reader;
  return accept_row;
}

// Opens the database file; on failure the process ends with status 1.
void open_or_exit(const std::string& real) {
  if (sqlite3_open(real.c_str(), &g_db) != SQLITE_OK) {
    std::fprintf(stderr, "debug: %s: %d: %s: Can't open database: %s\n", kSource, __LINE__,
                 "init_sqlite", sqlite3_errmsg(g_db));
    // SQLite usually hands out a handle even when opening fails. It carries the error message, so
    // it is closed only after that is printed.
    sqlite3_close(g_db);
    g_db = nullptr;
    std::exit(1);
  }
}

bool bind_values(sqlite3_stmt* st, std::initializer_list<SqlValue> values) {
  // SQLite numbers its parameters from 1. More values than the statement has "?" make the bind
  // fail.
  int index = 1;
  for (const SqlValue& v : values) {
    int rc = v.kind == SqlValue::Kind::integer
                 ? sqlite3_bind_int64(st, index, v.number)
                 : sqlite3_bind_text(st, index, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) return false;
    ++index;
  }
  return true;
}

// Steps through the rows; SQLITE_DONE, SQLITE_ABORT when the handler stopped, or an error.
int run_rows(sqlite3_stmt* st, RowHandler handler) {
  std::vector<char*> values, names;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const int columns = sqlite3_column_count(st);
    values.assign(static_cast<size_t>(columns), nullptr);
    names.assign(static_cast<size_t>(columns), nullptr);
    for (int i = 0; i < columns; ++i) {
      // These pointers belong to SQLite and become invalid at the next step or at finalize, so a
      // handler has to copy what it wants to keep. A NULL column gives a null pointer.
      values[static_cast<size_t>(i)] = const_cast<char*>(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
      names[static_cast<size_t>(i)] = const_cast<char*>(sqlite3_column_name(st, i));
    }
    if (handler(nullptr, columns, values.data(), names.data()) != 0) return SQLITE_ABORT;
  }
  return rc;
}

int count_of(const char* statement, std::initializer_list<SqlValue> values) {
  // Zeroed first so that a failed statement reads as 0 and not as the previous count.
  exec_sql_count_result = 0;
  exec_sql(statement, values, 1);  // a failure has written its "SQL error" line
  return static_cast<int32_t>(exec_sql_count_result);
}

}  // namespace

sqlite3* job_database() { return g_db; }

void close_job_database() {
  if (g_db != nullptr) sqlite3_close(g_db);
  // With the pointer cleared, later statements fail with "no database" instead of using a closed
  // connection.
  g_db = nullptr;
}

int init_sqlite() {
  g_srv.sql_cmd = static_cast<char*>(std::calloc(kSqlBufferSize, 1));
  if (g_srv.sql_cmd == nullptr) std::exit(1);
  std::string real = platform::real_path(kJobDatabase);
  // The test has to come before sqlite3_open, which creates a missing file itself; afterwards a
  // new database could not be told from an existing one. An existing file is opened without
  // creating the table.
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

// Prepares, binds, steps and finalizes in one call, so no statement stays open between calls. Only
// SQLITE_DONE counts as success: a handler that stops after the row it wanted also gives -1, and
// its caller has to look at what the handler stored.
int exec_sql(const char* statement, std::initializer_list<SqlValue> values, int handler) {
  if (g_db == nullptr) {
    std::fprintf(stderr, "SQL error: %s\n", "no database");
    return -1;
  }
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(g_db, statement, -1, &st, nullptr);
  if (rc == SQLITE_OK && !bind_values(st, values)) rc = SQLITE_RANGE;
  if (rc == SQLITE_OK) rc = run_rows(st, row_handler(handler));
  if (rc != SQLITE_DONE) {
    // An abort comes from the handler and not from SQLite, so the connection has no message for it
    // and the text is taken from the code.
    std::fprintf(stderr, "SQL error: %s\n", rc == SQLITE_ABORT ? sqlite3_errstr(rc) : sqlite3_errmsg(g_db));
  }
  // Reached on the error paths too; finalizing a null statement does nothing.
  sqlite3_finalize(st);
  return rc == SQLITE_DONE ? 1 : -1;
}

int exec_sql(const char* statement, int handler) { return exec_sql(statement, {}, handler); }

int sql_rows_changed() { return g_db == nullptr ? 0 : sqlite3_changes(g_db); }

// Needs the database open and g_srv.modem_count set, since the flags are derived from the stored
// rows; without a database the counts read as 0 and no flag is raised.
int init_hp_jobexist() {
  g_jobs.hp_jobs[0] = 0;
  int id = shmget(platform::ipc_key(kHpJobexistKey), kHpJobexistSize, IPC_CREAT | 0777);
  if (id < 0) return -1;
  void* at = shmat(id, nullptr, 0);
  // shmat reports failure as the pointer value -1, not as null.
  if (at == reinterpret_cast<void*>(-1)) return -1;
  g_srv.hp_jobexist = static_cast<uint16_t*>(at);
  std::memset(at, 0, 4);
  for (int index = 0; index < g_srv.modem_count && index < kMaxModems; ++index) {
    int count = count_of("select count(*) from job_table where (modem_index=? AND priority=?)", {index, 3});
    if (count > 0) {
      // Later stores and deletions adjust this count by one, so it has to start from the rows left
      // by an earlier run; otherwise the flag would drop while jobs still wait.
      g_jobs.hp_jobs[index] = count;
      set_hp_jobexist_flag(index, 1);
    }
  }
  return 0;
}

// Has to run after init_sqlite. The total covers rows of every priority, so it can exceed the sum
// of the three priority counts.
void init_job_counters() {
  g_jobs.total = count_of("select count(*) from job_table", {});
  for (int p = 1; p <= 3; ++p) g_jobs.priority[p] = count_of("select count(*) from job_table where priority=?", {p});
  if (g_jobs.total > 0) {
    SLOG_D(3, "Jobs waiting in the database: %d (priority 3: %d, 2: %d, 1: %d)", g_jobs.total,
           g_jobs.priority[3], g_jobs.priority[2], g_jobs.priority[1]);
  }
  write_job_stats();
}

long database_size() {
  const long file = file_size(kJobDatabase);
  // Below the limit the file size is enough, and the three queries are spared.
  if (file <= kMaxDatabaseSize || g_db == nullptr) return file;
  // SQLite keeps the file's size after deletions: measured by the file alone,
  // a database that once grew past the limit would refuse every store for ever.
  const long long pages = count_of("PRAGMA page_count", {});
  const long long free_pages = count_of("PRAGMA freelist_count", {});
  const long long page_size = count_of("PRAGMA page_size", {});
  // With 4096-byte pages, a file of 1200 pages is 4915200 bytes and over the limit; if 400 of them
  // are free, 800 * 4096 = 3276800 bytes are in use and stores can go on.
  const long long used = (pages - free_pages) * page_size;
  // A failed query reads as 0. If the page count or page size is lost this way, the result is not
  // positive and the file size is returned instead.
  return used > 0 && used < file ? static_cast<long>(used) : file;
}
