// Address book figures on the shared benchmark inputs, each set beside an
// indexed SQLite table in memory measured in the same run: find by name, find
// by number, a 10-entry page of a prefix search (positions 11-20), a full
// traversal (also of a book loaded from its own save), the expansion of every
// contact (and of every group) into a recipient set, and the load from
// Address_Book; a growth table from 1,000 to 20,000 contacts; the memory the
// book takes. Figures are medians of interleaved rounds, each round repeating
// an operation for at least 20 ms. One line "ratio NAME VALUE" per
// comparison, VALUE being SQLite's time divided by the address book's.
//
// Run: addressbook_bench [data-dir [rounds]]
//   data-dir: contacts20k.lines, queries_name.txt, queries_number.txt,
//             prefixes_1.txt ... prefixes_3.txt (default: the shared inputs)
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/addressbook_bench_support.h"
#include "common/platform.h"
#include "msgcore/addressbook/addressbook.h"
#include "msgcore/addressbook/book_pool.h"
#include "msgcore/addressbook/groups.h"
#include "msgcore/addressbook/recipient_set.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct Contact {
  std::string name, number, description;
};

struct Inputs {
  std::vector<Contact> contacts;
  std::vector<std::string> names, numbers, prefixes;
};

constexpr int kPageStart = 11;  // the page asked for: positions 11-20
constexpr int kPageSize = 10;

std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

Inputs read_inputs(const std::filesystem::path& dir) {
  Inputs in;
  for (const std::string& line : read_lines(dir / "contacts20k.lines")) {
    Contact c;
    std::size_t a = line.find("^|^"), b = line.find("^|^", a + 3), d = line.find("^|^", b + 3);
    if (a == std::string::npos || b == std::string::npos || d == std::string::npos) continue;
    c.name = line.substr(0, a);
    c.number = line.substr(a + 3, b - a - 3);
    c.description = line.substr(b + 3, d - b - 3);
    in.contacts.push_back(std::move(c));
  }
  in.names = read_lines(dir / "queries_name.txt");
  in.numbers = read_lines(dir / "queries_number.txt");
  for (const char* f : {"prefixes_1.txt", "prefixes_2.txt", "prefixes_3.txt"})
    for (std::string& p : read_lines(dir / f)) in.prefixes.push_back(std::move(p));
  return in;
}

// The first n contacts as the save writes them, with the groups file.
void write_book_files(const std::vector<Contact>& contacts, int n) {
  std::filesystem::create_directories(platform::real_path("/var/AddressBook"));
  std::string groups, book;
  for (int g = 0; g < bench::kGroups; ++g) groups += bench::group_name(g) + "\n";
  for (int i = 0; i < n; ++i) {
    const Contact& c = contacts[i];
    book += c.name + "^|^" + c.number + "^|^" + c.description + "^|^";
    for (int g : bench::groups_of(i)) book += std::to_string(g + 1) + ",";
    book += "^|^\n";
  }
  std::ofstream(platform::real_path("/var/AddressBook/groups")) << groups;
  std::ofstream(platform::real_path("/var/AddressBook/Address_Book")) << book;
  std::ofstream(platform::real_path("/var/AddressBook/sort_bootup")) << "0\n";
}

// Both sides write their result lines to the same discarding stream.
std::FILE* g_sink = nullptr;
long g_checksum = 0;

void write_line(const char* a, const char* b, const char* c) {
  std::fputs(a, g_sink);
  std::fputs("^|^", g_sink);
  std::fputs(b, g_sink);
  std::fputs("^|^", g_sink);
  std::fputs(c, g_sink);
  std::fputs("^|^\n", g_sink);
}

// ---- the address book ------------------------------------------------------

struct Book {
  static void find_by_name(const std::vector<std::string>& names) {
    for (const std::string& n : names) g_checksum += addrbook_find_by_name(n, g_sink);
  }
  static void find_by_number(const std::vector<std::string>& numbers) {
    for (const std::string& n : numbers) g_checksum += addrbook_find_by_number(n, g_sink);
  }
  // The search page as the phone-book command pages it: matches are counted
  // from 1, those of the page are taken, the walk stops after the page.
  static void prefix_page(const std::vector<std::string>& prefixes) {
    for (const std::string& p : prefixes) {
      int position = 0;
      addrbook_prefix_walk(p, [&](address_entry& e) {
        if (++position >= kPageStart) g_checksum += static_cast<long>(e.key().size() + e.other().size());
        return position < kPageStart + kPageSize - 1;
      });
    }
  }
  static void traverse() {
    addrbook_for_each([](address_entry& e) {
      g_checksum += static_cast<long>(e.key().size() + e.other().size() + e.description().size());
      return true;
    });
  }
  static void expand_all() {
    recipient_set set;
    addrbook_expand_all(set);
    for (const std::string& n : set) g_checksum += static_cast<long>(n.size());
  }
  static void expand_groups() {
    recipient_set set;
    group_expand_all(set);
    for (const std::string& n : set) g_checksum += static_cast<long>(n.size());
  }
};

// ---- SQLite, in memory, indexed ------------------------------------------

void expect_ok(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

class Sqlite {
 public:
  Sqlite() { expect_ok(sqlite3_open(":memory:", &db_), db_, "open"); }
  ~Sqlite() {
    finalize();
    sqlite3_close(db_);
  }

  // The same rows inserted into the indexed tables, in one transaction.
  void insert_rows(const std::vector<Contact>& contacts, int n) {
    finalize();
    exec("DROP TABLE IF EXISTS contacts; DROP TABLE IF EXISTS members;"
         "CREATE TABLE contacts(id INTEGER PRIMARY KEY, name TEXT, number TEXT, description TEXT);"
         "CREATE INDEX contacts_name ON contacts(name COLLATE NOCASE, number);"
         "CREATE INDEX contacts_number ON contacts(number);"
         "CREATE TABLE members(grp INTEGER, contact INTEGER, PRIMARY KEY(grp, contact)) WITHOUT ROWID;"
         "BEGIN");
    sqlite3_stmt* ins = prepare("INSERT INTO contacts VALUES(?,?,?,?)");
    sqlite3_stmt* mem = prepare("INSERT INTO members VALUES(?,?)");
    for (int i = 0; i < n; ++i) {
      const Contact& c = contacts[i];
      sqlite3_bind_int(ins, 1, i);
      bind(ins, 2, c.name);
      bind(ins, 3, c.number);
      bind(ins, 4, c.description);
      expect_ok(sqlite3_step(ins), db_, "insert");
      sqlite3_reset(ins);
      for (int g : bench::groups_of(i)) {
        sqlite3_bind_int(mem, 1, g);
        sqlite3_bind_int(mem, 2, i);
        expect_ok(sqlite3_step(mem), db_, "member");
        sqlite3_reset(mem);
      }
    }
    sqlite3_finalize(ins);
    sqlite3_finalize(mem);
    exec("COMMIT");
    by_name_ = prepare(
        "SELECT number, name, description FROM contacts WHERE name = ?1 COLLATE NOCASE AND name = ?1 "
        "ORDER BY name COLLATE NOCASE, number");
    by_number_ = prepare(
        "SELECT name, number, description FROM contacts WHERE number = ?1 ORDER BY name COLLATE NOCASE, number");
    page_ = prepare(
        "SELECT name, number, description FROM contacts WHERE name >= ?1 COLLATE NOCASE AND name < ?2 COLLATE NOCASE "
        "ORDER BY name COLLATE NOCASE, number LIMIT 10 OFFSET 10");
    all_ = prepare("SELECT name, number, description FROM contacts ORDER BY name COLLATE NOCASE, number");
    numbers_ = prepare("SELECT DISTINCT number FROM contacts ORDER BY number COLLATE NOCASE");
    group_numbers_ = prepare(
        "SELECT DISTINCT c.number FROM members m JOIN contacts c ON c.id = m.contact ORDER BY c.number COLLATE NOCASE");
  }

  void find_by_name(const std::vector<std::string>& names) { find(by_name_, names); }
  void find_by_number(const std::vector<std::string>& numbers) { find(by_number_, numbers); }
  void prefix_page(const std::vector<std::string>& prefixes) {
    for (const std::string& p : prefixes) {
      std::string upper = p;
      for (char& c : upper) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      upper.back() = static_cast<char>(upper.back() + 1);
      bind(page_, 1, p);
      sqlite3_bind_text(page_, 2, upper.data(), static_cast<int>(upper.size()), SQLITE_TRANSIENT);
      while (sqlite3_step(page_) == SQLITE_ROW)
        g_checksum += sqlite3_column_bytes(page_, 0) + sqlite3_column_bytes(page_, 1);
      sqlite3_reset(page_);
    }
  }
  void traverse() {
    while (sqlite3_step(all_) == SQLITE_ROW)
      g_checksum += sqlite3_column_bytes(all_, 0) + sqlite3_column_bytes(all_, 1) + sqlite3_column_bytes(all_, 2);
    sqlite3_reset(all_);
  }
  void expand_all() { collect(numbers_); }
  void expand_groups() { collect(group_numbers_); }
  sqlite3_int64 memory() const { return sqlite3_memory_used(); }

 private:
  void exec(const char* sql) { expect_ok(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), db_, sql); }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    expect_ok(sqlite3_prepare_v2(db_, sql, -1, &st, nullptr), db_, sql);
    return st;
  }
  static void bind(sqlite3_stmt* st, int i, const std::string& s) {
    sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
  }
  static const char* text(sqlite3_stmt* st, int i) {
    return reinterpret_cast<const char*>(sqlite3_column_text(st, i));
  }
  void find(sqlite3_stmt* st, const std::vector<std::string>& keys) {
    for (const std::string& k : keys) {
      bind(st, 1, k);
      while (sqlite3_step(st) == SQLITE_ROW) {
        write_line(text(st, 0), text(st, 1), text(st, 2));
        ++g_checksum;
      }
      sqlite3_reset(st);
    }
  }
  void collect(sqlite3_stmt* st) {
    std::vector<std::string> numbers;
    while (sqlite3_step(st) == SQLITE_ROW) numbers.emplace_back(text(st, 0));
    sqlite3_reset(st);
    for (const std::string& n : numbers) g_checksum += static_cast<long>(n.size());
  }
  void finalize() {
    for (sqlite3_stmt** st : {&by_name_, &by_number_, &page_, &all_, &numbers_, &group_numbers_}) {
      sqlite3_finalize(*st);
      *st = nullptr;
    }
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt *by_name_ = nullptr, *by_number_ = nullptr, *page_ = nullptr, *all_ = nullptr,
               *numbers_ = nullptr, *group_numbers_ = nullptr;
};

// ---- measuring ------------------------------------------------------------

// Time of one run of f in microseconds: f is repeated until 20 ms have passed,
// so that a short operation is timed warm and above the clock's grain.
double time_us(const std::function<void()>& f) {
  auto t0 = clock_type::now();
  int runs = 0;
  double us = 0;
  do {
    f();
    ++runs;
    us = std::chrono::duration<double, std::micro>(clock_type::now() - t0).count();
  } while (us < 20000.0);
  return us / runs;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Pair {
  double ours_us, sqlite_us;  // per operation
  double ratio() const { return sqlite_us / ours_us; }
};

// Rounds alternate between the two sides; each figure is the median.
Pair side_by_side(int rounds, int per, const std::function<void()>& ours, const std::function<void()>& theirs) {
  std::vector<double> a, b;
  for (int r = 0; r < rounds; ++r) {
    a.push_back(time_us(ours) / per);
    b.push_back(time_us(theirs) / per);
  }
  return {median(a), median(b)};
}

struct Row {
  const char* name;  // the name of its ratio line
  const char* what;
  Pair pair;
};

void print_rows(const std::vector<Row>& rows) {
  std::printf("%-52s %14s %14s %10s\n", "operation (time per operation)", "address book", "SQLite", "SQLite/ours");
  for (const Row& r : rows)
    std::printf("%-52s %11.3f us %11.3f us %9.1fx\n", r.what, r.pair.ours_us, r.pair.sqlite_us, r.pair.ratio());
}

// The heap in use, blocks of their own included, and the book's pool.
std::size_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd + book_pool::bytes_reserved();
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path dir = argc > 1 ? std::filesystem::path(argv[1]) : bench::default_data_dir();
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

  const std::string root = bench::open_sandbox("addressbook-bench");
  if (root.empty()) return 1;
  g_sink = std::fopen("/dev/null", "w");
  if (g_sink == nullptr) return 1;

  const Inputs in = read_inputs(dir);
  const int total = static_cast<int>(in.contacts.size());
  std::printf("address book bench: %d contacts, %zu names, %zu numbers, %zu prefixes from %s; median of %d rounds\n",
              total, in.names.size(), in.numbers.size(), in.prefixes.size(), dir.c_str(), rounds);

  Sqlite sql;
  std::vector<Row> rows;
  std::printf("\ngrowth (time per query, address book / SQLite):\n");
  std::printf("%8s %24s %24s %24s %24s\n", "contacts", "find_by_name", "find_by_number", "prefix page 11-20", "load (whole)");
  for (int n : {1000, 2000, 5000, 10000, 20000}) {
    if (n > total) break;
    write_book_files(in.contacts, n);
    Pair load = side_by_side(rounds, 1, bench::load_quietly, [&] { sql.insert_rows(in.contacts, n); });
    Pair by_name = side_by_side(rounds, static_cast<int>(in.names.size()), [&] { Book::find_by_name(in.names); },
                           [&] { sql.find_by_name(in.names); });
    Pair by_number = side_by_side(rounds, static_cast<int>(in.numbers.size()), [&] { Book::find_by_number(in.numbers); },
                             [&] { sql.find_by_number(in.numbers); });
    Pair page = side_by_side(rounds, static_cast<int>(in.prefixes.size()), [&] { Book::prefix_page(in.prefixes); },
                        [&] { sql.prefix_page(in.prefixes); });
    std::printf("%8d %10.3f / %8.3f us %10.3f / %8.3f us %10.3f / %8.3f us %10.0f / %8.0f us\n", n, by_name.ours_us,
                by_name.sqlite_us, by_number.ours_us, by_number.sqlite_us, page.ours_us, page.sqlite_us, load.ours_us,
                load.sqlite_us);
    if (n == 20000) {
      rows.push_back({"find_by_name", "find_by_name", by_name});
      rows.push_back({"find_by_number", "find_by_number", by_number});
      rows.push_back({"prefix_page", "prefix search, page 11-20", page});
      rows.push_back({"load", "load (Address_Book file; SQLite: inserts)", load});
    }
  }
  if (rows.empty()) {
    std::fprintf(stderr, "fewer than 20,000 contacts in %s\n", dir.c_str());
    return 1;
  }
  rows.push_back({"traversal", "full traversal", side_by_side(rounds, 1, Book::traverse, [&] { sql.traverse(); })});
  rows.push_back({"expand_all", "expand all contacts into a recipient set",
                  side_by_side(rounds, 1, Book::expand_all, [&] { sql.expand_all(); })});
  rows.push_back({"expand_groups", "expand all groups into a recipient set",
                  side_by_side(rounds, 1, Book::expand_groups, [&] { sql.expand_groups(); })});
  // The appliance loads what its last save wrote, records in key order: the
  // book then lies in memory in the order a walk visits it (the shared file's
  // records are in no order).
  if (std::strcmp(addrbook_save(), "SUCCESS") == 0) {
    bench::load_quietly();
    rows.push_back({"traversal_saved", "full traversal, book loaded from its own save",
                    side_by_side(rounds, 1, Book::traverse, [&] { sql.traverse(); })});
  }

  // Memory: the book alone, loaded afresh into an empty heap state.
  addrbook_clear();
  malloc_trim(0);
  std::size_t heap0 = heap_in_use();
  bench::load_quietly();
  double book_mb = static_cast<double>(heap_in_use() - heap0) / 1048576.0;
  int members = 0;
  for (auto& g : g_addrbook.groups) members += g->member_count();

  std::printf("\nat %d contacts, %d groups, %d memberships:\n", g_addrbook.entry_count, g_addrbook.group_count, members);
  print_rows(rows);
  std::printf("memory: address book %.2f MB (aim at most 6 MB: %s); SQLite %.2f MB\n", book_mb,
              book_mb <= 6.0 ? "met" : "MISSED", static_cast<double>(sql.memory()) / 1048576.0);
  for (const Row& r : rows) std::printf("ratio %s %.1f\n", r.name, r.pair.ratio());
  std::printf("(checksum %ld)\n", g_checksum);

  addrbook_clear();
  std::fclose(g_sink);
  std::filesystem::remove_all(root);
  return 0;
}
