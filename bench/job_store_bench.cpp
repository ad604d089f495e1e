// Job store figures, in one sandbox directory on one disk:
//  - N send requests stored while mdmlink is busy (request file read, checked,
//    deleted, row inserted, counters, statistics and trace written), next to
//    raw SQLite inserts of the same rows into a database of the same table;
//  - the same N rows dispatched to mdmlink (row rebuilt into a request file,
//    job file and outbox record written, announcement sent, row deleted),
//    next to raw SQLite "select the first row, delete it" of the same rows;
//  - "__ALL__" over the contacts of a file expanded into a job file, next to
//    the same expansion through an SQLite query.
// The two sides of a comparison run in alternating chunks of 100. Each
// comparison also prints "ratio NAME VALUE" (VALUE = reference time /
// our time; above 1 we are faster).
//
// Run: job_store_bench [requests [contacts-file [directory]]]
//   defaults: 10000, /work/shared/perf-data/contacts20k.lines, /tmp
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/platform.h"
#include "msgcore/addressbook/addressbook.h"
#include "msgcore/addressbook/recipient_set.h"
#include "msgcore/core/sockets.h"
#include "msgcore/core/state.h"
#include "msgcore/jobs/dispatch.h"
#include "msgcore/jobs/job_file.h"
#include "msgcore/jobs/job_file_format.h"
#include "msgcore/jobs/job_query.h"
#include "msgcore/jobs/recipients.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// One request in the form both sides need: store_requests writes data to path and hands over the
// header, while raw_inserts binds header, priority, stamp and data as column values.
struct Row {
  std::string header, stamp, data, path;
  int priority;
};

// Each number in the text is the byte length of the field after it, so a change to the wording
// must keep coming from size(). For i = 0 the text has 47 bytes and the two numbers with their
// "^|^" ends have 28, giving "(47)|(Reminder 0: ..." and "NUMBER:28:". The last group is left
// without its closing bracket, as in the query of expand_ours. The first number differs in every
// row; the second repeats every 100 rows.
std::string job_query_text(int i) {
  const std::string text = "Reminder " + std::to_string(i) + ": the meeting moves to 10:30, room 2.";
  const std::string numbers = "+49170" + std::to_string(1000000 + i) + "^|^+4930555" + std::to_string(i % 100) + "^|^";
  return "webuser)|(0)|(" + std::to_string(text.size()) + ")|(" + text + ")|(NUMBER:" +
         std::to_string(numbers.size()) + ":" + numbers + ")|(NAME:0:)|(GROUP:0:";
}

// Priorities cycle through 1, 2, 3, and the path repeats the priority as its last part: i = 4
// gives priority 2 and "/tmp/benchreq4-5-0-2". The header ends with that same path, which is how
// the stored request is tied to its file. The stamp is the same everywhere.
std::vector<Row> make_rows(int n) {
  std::vector<Row> rows;
  for (int i = 0; i < n; ++i) {
    Row r;
    r.priority = 1 + i % 3;
    r.path = "/tmp/benchreq" + std::to_string(i) + "-" + std::to_string(i + 1) + "-0-" + std::to_string(r.priority);
    r.header = "send-sms api " + r.path;
    r.stamp = "26/01/01:10:00:00";
    r.data = job_query_text(i);
    rows.push_back(r);
  }
  return rows;
}

// Output of the programs' own lines (the dispatch reports each stopped
// statement on standard error) is kept out of the figures.
struct QuietStderr {
  // This initializer runs before the constructor body, so it duplicates the real standard error
  // before dup2 replaces descriptor 2.
  int saved = ::dup(2);
  QuietStderr() {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::close(null);
  }
  ~QuietStderr() {
    ::dup2(saved, 2);
    ::close(saved);
  }
};

// The two sides run in alternating chunks, so that a shared disk's slow
// moments fall on both alike.
constexpr size_t kChunk = 100;

// The request files are written before the clock starts, so only the work of add_to_pending_jobs
// is timed, not the client's part. The paths are logical ones and go through real_path into the
// sandbox.
double store_requests(const std::vector<Row>& rows, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    std::ofstream(platform::real_path(rows[i].path), std::ios::binary) << rows[i].data;
  }
  // Declared ahead of t0 so that opening /dev/null is not timed; the destructor runs after the
  // return value has been computed, so restoring is not timed either.
  QuietStderr quiet;
  auto t0 = clock_type::now();
  for (size_t i = from; i < to; ++i) add_to_pending_jobs(rows[i].header.c_str());
  return seconds_since(t0);
}

double dispatch_requests(size_t n) {
  QuietStderr quiet;
  auto t0 = clock_type::now();
  for (size_t i = 0; i < n; ++i) {
    // Cleared before every call so that each dispatch starts from the same state; no mdmlink runs
    // here that could report itself free again.
    g_srv.dispatch_busy = 0;
    create_job_from_pending_jobs(0);
  }
  return seconds_since(t0);
}

// The reference table lives in a file of its own, so its inserts and deletes pay for real disk
// commits as well. The caller closes the handle.
sqlite3* open_raw(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db,
               "create table job_table (job_header varchar(300), modem_index INTEGER, priority INTEGER,  "
               "dt_time datetime, job_data varchar(5120))",
               nullptr, nullptr, nullptr);
  return db;
}

// There is no "begin" here, so SQLite commits after each insert; wrapping the loop in one
// transaction would measure something quite different from requests that arrive singly. Preparing
// and finalizing the statement stay outside the timed part.
double raw_inserts(sqlite3* db, const std::vector<Row>& rows, size_t from, size_t to) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "insert into job_table values (?, 0, ?, ?, ?)", -1, &st, nullptr);
  auto t0 = clock_type::now();
  for (size_t i = from; i < to; ++i) {
    const Row& r = rows[i];
    // SQLITE_STATIC makes SQLite keep the pointer without copying, which holds because rows
    // outlives the statement.
    sqlite3_bind_text(st, 1, r.header.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int(st, 2, r.priority);
    sqlite3_bind_text(st, 3, r.stamp.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 4, r.data.c_str(), -1, SQLITE_STATIC);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  double s = seconds_since(t0);
  sqlite3_finalize(st);
  return s;
}

// Takes the oldest row of the highest priority and deletes it, as often as
// there are rows: the statements of the dispatch, without anything around them.
double raw_take_and_delete(sqlite3* db, size_t n) {
  sqlite3_stmt* pick = nullptr;
  sqlite3_stmt* del = nullptr;
  sqlite3_prepare_v2(db, "select rowid, job_data from job_table where priority = ? limit 1", -1, &pick, nullptr);
  sqlite3_prepare_v2(db, "delete from job_table where rowid = ?", -1, &del, nullptr);
  auto t0 = clock_type::now();
  for (size_t i = 0; i < n; ++i) {
    sqlite3_int64 rowid = -1;
    // Tries priority 3, then 2, then 1, and stops at the first hit because rowid is no longer
    // negative. With the rows of make_rows the first pick is rowid 3, the first row of priority 3.
    // The table has no index, so a priority that has run out costs a walk over all the remaining
    // rows.
    for (int priority = 3; priority >= 1 && rowid < 0; --priority) {
      sqlite3_bind_int(pick, 1, priority);
      if (sqlite3_step(pick) == SQLITE_ROW) rowid = sqlite3_column_int64(pick, 0);
      // Needed before the next bind, which SQLite refuses on a statement that has been stepped and
      // not reset.
      sqlite3_reset(pick);
    }
    if (rowid < 0) break;
    sqlite3_bind_int64(del, 1, rowid);
    sqlite3_step(del);
    sqlite3_reset(del);
  }
  double s = seconds_since(t0);
  sqlite3_finalize(pick);
  sqlite3_finalize(del);
  return s;
}

// Under /tmp only names beginning with "smsjob" go, since other files live there too; /var/tmp is
// emptied completely. Both are directories inside the sandbox.
void remove_job_files() {
  for (const auto& e : std::filesystem::directory_iterator(platform::real_path("/tmp"))) {
    if (e.path().filename().string().compare(0, 6, "smsjob") == 0) std::filesystem::remove(e.path());
  }
  for (const auto& e : std::filesystem::directory_iterator(platform::real_path("/var/tmp"))) {
    std::filesystem::remove(e.path());
  }
}

// Takes total seconds for n operations and prints a readable line plus the "ratio" line. With n =
// 10000, ours 2 s and theirs 3 s, it shows 5000/s against 3333/s and a ratio of 1.500.
void report(const char* what, int n, double ours, double theirs, const char* ratio_name) {
  std::printf("%-34s %8d  ours %8.3f s (%8.0f/s)   SQLite %8.3f s (%8.0f/s)   SQLite time/ours %.2f\n", what, n,
              ours, n / ours, theirs, n / theirs, theirs / ours);
  std::printf("ratio %s %.3f\n", ratio_name, theirs / ours);
}

// Stores all the requests first and only then dispatches them, because the second phase consumes
// the rows of the first on both sides. The init calls come before any request, as both phases work
// on the shared g_jobs and g_srv. With n = 250 the chunks are 100, 100 and 50.
void bench_store_and_dispatch(int n, const std::string& dir) {
  const std::vector<Row> rows = make_rows(n);
  platform::mkdir_p("/var/Jobs");
  init_sqlite();
  init_hp_jobexist();
  init_job_counters();
  g_srv.mdmlink_fd = create_udp_socket();  // announcements go to a port nobody reads
  sqlite3* raw = open_raw(dir + "/raw.db");
  double stored = 0, inserted = 0, dispatched = 0, taken = 0;
  for (size_t from = 0; from < rows.size(); from += kChunk) {
    const size_t to = std::min(rows.size(), from + kChunk);
    stored += store_requests(rows, from, to);
    inserted += raw_inserts(raw, rows, from, to);
  }
  // Read now because the dispatch phase is expected to bring the same counter back to 0.
  const int stored_rows = g_jobs.total;
  report("requests stored", n, stored, inserted, "store_vs_raw_insert");
  if (stored_rows != n) std::printf("  (only %d of %d stored)\n", stored_rows, n);
  for (size_t done = 0; done < rows.size(); done += kChunk) {
    const size_t count = std::min(kChunk, rows.size() - done);
    dispatched += dispatch_requests(count);
    taken += raw_take_and_delete(raw, count);
  }
  report("stored requests dispatched", n, dispatched, taken, "dispatch_vs_raw_take_delete");
  // A complete run leaves no row behind and has counted n jobs to mdmlink; otherwise the dispatch
  // time covers less work than the figure claims.
  if (g_jobs.total != 0 || g_jobs.to_mdmlink != n) {
    std::printf("  (left in the database: %d, sent to mdmlink: %d)\n", g_jobs.total, g_jobs.to_mdmlink);
  }
  sqlite3_close(raw);
  remove_job_files();
  // A System V segment outlives the process and is not part of the sandbox directory, so it has to
  // be removed explicitly. It is detached first because the kernel frees it only after the last
  // detach; shmget without IPC_CREAT merely looks it up.
  if (g_srv.hp_jobexist != nullptr) shmdt(g_srv.hp_jobexist);
  int id = shmget(platform::ipc_key(kHpJobexistKey), 0, 0);
  if (id >= 0) shmctl(id, IPC_RMID, nullptr);
  close_job_database();
}

// ---- "__ALL__" -----------------------------------------------------------

struct Contact {
  std::string name, number, description;
};

// Lines with fewer than three "^|^" are skipped. For "Ann^|^+4911^|^^|^" the separators are at a =
// 3, b = 11 and c = 14, which gives "Ann", "+4911" and an empty description.
std::vector<Contact> read_contacts(const std::string& path) {
  std::vector<Contact> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    size_t a = line.find("^|^");
    // A failed search is passed on as npos instead of being searched from, since npos + 3 would
    // wrap round to 2 and find an earlier separator again.
    size_t b = a == std::string::npos ? a : line.find("^|^", a + 3);
    size_t c = b == std::string::npos ? b : line.find("^|^", b + 3);
    if (c == std::string::npos) continue;
    out.push_back({line.substr(0, a), line.substr(a + 3, b - a - 3), line.substr(b + 3, c - b - 3)});
  }
  return out;
}

std::string file_bytes(const std::string& logical) {
  std::ifstream in(platform::real_path(logical), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The minimum is taken because other load on the machine can only lengthen a round.
double best_of(int rounds, const std::function<void()>& run) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = clock_type::now();
    run();
    best = std::min(best, seconds_since(t0));
  }
  return best;
}

// Covers the whole path from query text to job file: parse, expand, write. The 5 and the 7 are the
// lengths of "hello" and "__ALL__". O_TRUNC lets every round start from an empty file.
void expand_ours(const std::string& out) {
  JobQuery q;
  std::string reason;
  parse_job_query("bench)|(0)|(5)|(hello)|(NUMBER:7:__ALL__)|(NAME:0:)|(GROUP:0:", &q, &reason);
  recipient_set set;
  OutboxRecord outbox;
  expand_recipients(q, false, &set, &outbox);
  write_job_file(platform::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644), set, q.encoding, q.text);
}

// Builds the same file by hand: three 32-bit integers (recipient count, 0, text length), the text,
// then one fixed-size record per number. "distinct" and "order by" matter beyond the timing, since
// bench_expand_all compares both files byte by byte.
void expand_sqlite(sqlite3* db, const std::string& out) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "select distinct number from contacts order by number", -1, &st, nullptr);
  std::vector<std::string> numbers;
  while (sqlite3_step(st) == SQLITE_ROW) numbers.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  FILE* f = platform::fopen(out, "wb");
  const int32_t head[3] = {static_cast<int32_t>(numbers.size()), 0, 5};
  std::fwrite(head, sizeof head, 1, f);
  std::fwrite("hello", 5, 1, f);
  char record[kRecipientRecordSize];
  for (const std::string& n : numbers) {
    // The buffer is reused, so without this a short number would be followed by the tail of a
    // longer one before it.
    std::memset(record, 0, sizeof record);
    std::memcpy(record, n.data(), std::min(n.size(), kRecipientNumberMax));
    std::fwrite(record, sizeof record, 1, f);
  }
  std::fclose(f);
}

// Loads the same contacts into the address book and into an SQLite table, both untimed, then times
// only the expansions.
void bench_expand_all(const std::string& contacts_file) {
  std::vector<Contact> contacts = read_contacts(contacts_file);
  if (contacts.empty()) {
    std::printf("__ALL__ expansion: no contacts in [%s]; skipped\n", contacts_file.c_str());
    return;
  }
  addrbook_clear();
  for (const Contact& c : contacts) addrbook_add_entry(c.name, c.number, c.description);
  sqlite3* db = nullptr;
  // In memory, so reading the contacts costs the reference no disk access; the index on number
  // lets the query read them already sorted.
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "create table contacts (name text, number text, description text); "
                   "create index contacts_number on contacts (number)", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "insert into contacts values (?, ?, ?)", -1, &ins, nullptr);
  sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
  for (const Contact& c : contacts) {
    sqlite3_bind_text(ins, 1, c.name.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(ins, 2, c.number.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(ins, 3, c.description.c_str(), -1, SQLITE_STATIC);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
  sqlite3_finalize(ins);
  const int rounds = 9;
  const double ours = best_of(rounds, [] { expand_ours("/tmp/all-ours"); });
  const double theirs = best_of(rounds, [&] { expand_sqlite(db, "/tmp/all-sqlite"); });
  // Compares what the last round of each side left behind, so a time gained by writing different
  // content shows up as DIFFER.
  const bool same = file_bytes("/tmp/all-ours") == file_bytes("/tmp/all-sqlite");
  std::printf("__ALL__ over %zu contacts (%d entries) into a job file of %zu bytes, best of %d: ours %.2f ms, "
              "SQLite query %.2f ms, SQLite time/ours %.2f; job files %s\n",
              contacts.size(), g_addrbook.entry_count, file_bytes("/tmp/all-ours").size(), rounds, ours * 1e3,
              theirs * 1e3, theirs / ours, same ? "identical" : "DIFFER");
  std::printf("ratio all_expansion_vs_sqlite_query %.3f\n", theirs / ours);
  sqlite3_close(db);
  addrbook_clear();
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
  const std::string contacts = argc > 2 ? argv[2] : "/work/shared/perf-data/contacts20k.lines";
  const std::string base = argc > 3 ? argv[3] : "/tmp";
  // mkdtemp replaces the six X in place, so root holds the real directory name afterwards.
  std::string root = base + "/job-store-bench-XXXXXX";
  if (mkdtemp(&root[0]) == nullptr) {
    std::perror("job_store_bench: directory");
    return 1;
  }
  // All three must be set before init_from_env reads them. The process id keeps simultaneous runs
  // apart: 123456 gives key offset 623456 and port offset 5456.
  setenv("SMSGW_ROOT", root.c_str(), 1);
  setenv("SMSGW_IPC_KEY_OFFSET", std::to_string(600000 + getpid() % 100000).c_str(), 1);
  setenv("SMSGW_PORT_OFFSET", std::to_string(5000 + getpid() % 1000).c_str(), 1);
  std::string error;
  if (!platform::init_from_env(&error)) {
    std::fprintf(stderr, "job_store_bench: %s\n", error.c_str());
    return 1;
  }
  for (const char* d : {"/tmp", "/var/tmp", "/var/run", "/var/config", "/var/log"}) platform::mkdir_p(d);
  std::printf("job store, %d requests, databases in %s\n", n, root.c_str());
  bench_store_and_dispatch(n, root);
  bench_expand_all(contacts);
  // Comes last, after both benchmarks have closed their databases inside this directory.
  std::filesystem::remove_all(root);
  return 0;
}
