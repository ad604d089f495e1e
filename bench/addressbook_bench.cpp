// Address book figures: 20,000 generated contacts in 50 groups. Load, save,
// exact lookup, a 10-entry page of a prefix search, a full traversal, the
// expansion of every contact into a recipient set, and the memory the book
// takes; the same queries against an indexed SQLite in-memory table.
//
// Run: addressbook_bench [rounds [copy-of-saved-Address_Book]]   (prints figures)
#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/platform.h"
#include "msgcore/addressbook/addressbook.h"
#include "msgcore/addressbook/groups.h"
#include "msgcore/addressbook/recipient_set.h"

namespace {

std::string fold(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point t0) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

struct Contact {
  std::string name, number, description;
  std::vector<int> groups;
};

// People's names: 60 first names and surnames made of two or three of 24
// syllables, every name distinct; German mobile numbers.
std::vector<Contact> generate(int count, int group_count) {
  static const char* first[] = {
      "Anna", "Ben", "Clara", "David", "Eva", "Felix", "Greta", "Hannes", "Ida", "Jonas", "Karla", "Lukas",
      "Mia", "Noah", "Olga", "Paul", "Quinn", "Rosa", "Simon", "Tara", "Ulf", "Vera", "Willi", "Xenia",
      "Yara", "Zoe", "adam", "bea", "carlos", "dora", "Emil", "Frieda", "Gustav", "Hanna", "Igor", "Jana",
      "Karl", "Lena", "Max", "Nina", "Oskar", "Pia", "Rainer", "Sara", "Tom", "Uta", "Viktor", "Wanda",
      "Anton", "Bernd", "Cem", "Dana", "Elif", "Finn", "Gabi", "Heinz", "Ines", "Jan", "Kemal", "Lotte"};
  static const char* syllable[] = {"ber", "man", "kel", "sch", "wag", "ner", "hof", "mei", "ster", "lin",
                                   "bra", "un", "wolf", "gar", "ten", "kra", "use", "ro", "tt", "zim",
                                   "mer", "hart", "fisch", "er"};
  std::mt19937 rng(42);
  std::set<std::string> taken;
  std::vector<Contact> out;
  out.reserve(count);
  for (int i = 0; static_cast<int>(out.size()) < count; ++i) {
    Contact c;
    std::string surname;
    int parts = 2 + static_cast<int>(rng() % 2);
    for (int p = 0; p < parts; ++p) surname += syllable[rng() % 24];
    surname[0] = static_cast<char>(surname[0] - 32);
    c.name = std::string(first[rng() % 60]) + " " + surname;
    if (!taken.insert(fold(c.name)).second) continue;
    char number[32];
    std::snprintf(number, sizeof number, "+49%03u%07u", 150 + static_cast<unsigned>(rng() % 30),
                  static_cast<unsigned>(rng() % 10000000));
    c.number = number;
    switch (out.size() % 4) {
      case 0: break;
      case 1: c.description = "Customer " + std::to_string(rng() % 100000); break;
      case 2: c.description = "Field service, north region, shift B"; break;
      default: c.description = "Site contact\nreachable 8-17"; break;
    }
    int memberships = 1 + static_cast<int>(rng() % 3);
    for (int m = 0; m < memberships; ++m) c.groups.push_back(static_cast<int>(rng() % group_count));
    out.push_back(std::move(c));
  }
  return out;
}

size_t heap_in_use() { return mallinfo2().uordblks; }

// The load prints a line per record on standard error; keep it off the figures.
struct quiet_stderr {
  int saved = dup(2);
  quiet_stderr() {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(null);
  }
  ~quiet_stderr() {
    dup2(saved, 2);
    close(saved);
  }
};

template <typename F>
double best_of(int rounds, F f) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = clock_type::now();
    f();
    best = std::min(best, ms_since(t0));
  }
  return best;
}

struct Figure {
  const char* what;
  double ours_ms;
  double sqlite_ms;
  int per;  // operations per measured run (figures are per operation)
};

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  constexpr int kContacts = 20000, kGroups = 50, kQueries = 20000;

  char tmpl[] = "/tmp/addressbook-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  setenv("SMSGW_ROOT", tmpl, 1);
  std::string error;
  if (!platform::init_from_env(&error)) return 1;

  std::vector<Contact> contacts = generate(kContacts, kGroups);
  std::vector<std::string> group_names;
  for (int g = 0; g < kGroups; ++g) group_names.push_back("Group " + std::to_string(100 + g));
  std::mt19937 rng(7);
  std::vector<int> probe(kQueries);
  for (int& p : probe) p = static_cast<int>(rng() % kContacts);
  std::vector<std::string> prefixes;
  for (int i = 0; i < kQueries; ++i) prefixes.push_back(contacts[probe[i]].name.substr(0, 4));

  // ---- the address book ---------------------------------------------------
  size_t heap0 = heap_in_use();
  auto t0 = clock_type::now();
  for (auto& g : group_names) group_add(g);
  for (auto& c : contacts) {
    index_node* node = addrbook_add_entry(c.name, c.number, c.description);
    address_entry* e = addrbook_find_entry(node, c.number);
    for (int g : c.groups) group_add_member(g_addrbook.groups[g].get(), e);
  }
  double build_ms = ms_since(t0);
  size_t book_bytes = heap_in_use() - heap0;
  int members = 0;
  for (auto& g : g_addrbook.groups) members += g->member_count();

  double save_ms = best_of(rounds, [] { addrbook_save(); });
  auto file_size = std::filesystem::file_size(platform::real_path("/var/AddressBook/Address_Book"));
  double load_ms;
  {
    quiet_stderr quiet;
    load_ms = best_of(rounds, [] { addrbook_load(); });
  }
  int loaded = g_addrbook.entry_count;
  size_t heap_after_load = heap_in_use() - heap0;

  long sink = 0;
  double lookup_ms = best_of(rounds, [&] {
    for (int p : probe) {
      index_node* n = addrbook_find_key(contacts[p].name);
      address_entry* e = addrbook_find_entry(n, contacts[p].number);
      sink += e ? static_cast<long>(e->description.size()) : 0;
    }
  });
  double prefix_ms = best_of(rounds, [&] {
    for (auto& pre : prefixes) {
      int shown = 0;
      addrbook_prefix_walk(pre, [&](address_entry& e) {
        sink += static_cast<long>(e.key.size());
        return ++shown < 10;
      });
    }
  });
  double traverse_ms = best_of(rounds, [&] {
    addrbook_for_each([&](address_entry& e) {
      sink += static_cast<long>(e.key.size() + e.other.size() + e.description.size());
      return true;
    });
  });
  double collect_ms = best_of(rounds, [&] {
    recipient_set set;
    addrbook_expand_all(set);
    sink += set.count();
  });
  int expanded = 0;
  double expand_ms = best_of(rounds, [&] {
    recipient_set set;
    addrbook_expand_all(set);
    expanded = set.count();
    sink += static_cast<long>(set.begin()->size());  // in job-file order
  });
  int group_expanded = 0;
  double group_expand_ms = best_of(rounds, [&] {
    recipient_set set;
    group_expand_all(set);
    group_expanded = set.count();
    sink += static_cast<long>(set.begin()->size());
  });

  // ---- SQLite in memory, indexed -----------------------------------------
  sqlite3_int64 sqlite_mem0 = sqlite3_memory_used();
  sqlite3* db = nullptr;
  check(sqlite3_open(":memory:", &db), db, "open");
  auto exec = [&](const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); };
  auto sqlite_load = [&] {
    exec("DROP TABLE IF EXISTS contacts; DROP TABLE IF EXISTS members;");
    exec("CREATE TABLE contacts(id INTEGER PRIMARY KEY, name TEXT COLLATE NOCASE, number TEXT, description TEXT);"
         "CREATE TABLE members(grp INTEGER, contact INTEGER);");
    exec("BEGIN");
    sqlite3_stmt* ins = nullptr;
    sqlite3_stmt* mem = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO contacts VALUES(?,?,?,?)", -1, &ins, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO members VALUES(?,?)", -1, &mem, nullptr);
    for (int i = 0; i < kContacts; ++i) {
      const Contact& c = contacts[i];
      sqlite3_bind_int(ins, 1, i);
      sqlite3_bind_text(ins, 2, c.name.data(), static_cast<int>(c.name.size()), SQLITE_STATIC);
      sqlite3_bind_text(ins, 3, c.number.data(), static_cast<int>(c.number.size()), SQLITE_STATIC);
      sqlite3_bind_text(ins, 4, c.description.data(), static_cast<int>(c.description.size()), SQLITE_STATIC);
      check(sqlite3_step(ins), db, "insert");
      sqlite3_reset(ins);
      for (int g : c.groups) {
        sqlite3_bind_int(mem, 1, g);
        sqlite3_bind_int(mem, 2, i);
        check(sqlite3_step(mem), db, "member");
        sqlite3_reset(mem);
      }
    }
    sqlite3_finalize(ins);
    sqlite3_finalize(mem);
    exec("CREATE INDEX contacts_name ON contacts(name, number);"
         "CREATE INDEX members_contact ON members(contact, grp);");
    exec("COMMIT");
  };
  double sqlite_load_ms = best_of(rounds, sqlite_load);
  sqlite3_int64 sqlite_bytes = sqlite3_memory_used() - sqlite_mem0;

  auto prepare = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), db, sql);
    return st;
  };
  sqlite3_stmt* dump = prepare(
      "SELECT name, number, description, (SELECT group_concat(grp + 1, ',') FROM members m WHERE m.contact = c.id) "
      "FROM contacts c ORDER BY name, number");
  std::string dump_path = platform::real_path("/var/AddressBook/sqlite_dump");
  double sqlite_save_ms = best_of(rounds, [&] {
    std::FILE* f = std::fopen(dump_path.c_str(), "w");
    while (sqlite3_step(dump) == SQLITE_ROW) {
      const char* g = reinterpret_cast<const char*>(sqlite3_column_text(dump, 3));
      std::fprintf(f, "%s^|^%s^|^%s^|^%s,^|^\n", sqlite3_column_text(dump, 0), sqlite3_column_text(dump, 1),
                   sqlite3_column_text(dump, 2), g ? g : "");
    }
    sqlite3_reset(dump);
    fflush(f);
    fsync(fileno(f));
    std::fclose(f);
  });
  sqlite3_stmt* exact = prepare("SELECT description FROM contacts WHERE name = ?1 AND number = ?2");
  double sqlite_lookup_ms = best_of(rounds, [&] {
    for (int p : probe) {
      const Contact& c = contacts[p];
      sqlite3_bind_text(exact, 1, c.name.data(), static_cast<int>(c.name.size()), SQLITE_STATIC);
      sqlite3_bind_text(exact, 2, c.number.data(), static_cast<int>(c.number.size()), SQLITE_STATIC);
      if (sqlite3_step(exact) == SQLITE_ROW) sink += sqlite3_column_bytes(exact, 0);
      sqlite3_reset(exact);
    }
  });
  sqlite3_stmt* page = prepare(
      "SELECT name, number, description FROM contacts WHERE name >= ?1 AND name < ?2 ORDER BY name, number LIMIT 10");
  double sqlite_prefix_ms = best_of(rounds, [&] {
    for (auto& pre : prefixes) {
      std::string upper = pre;
      upper.back() = static_cast<char>(upper.back() + 1);
      sqlite3_bind_text(page, 1, pre.data(), static_cast<int>(pre.size()), SQLITE_STATIC);
      sqlite3_bind_text(page, 2, upper.data(), static_cast<int>(upper.size()), SQLITE_TRANSIENT);
      while (sqlite3_step(page) == SQLITE_ROW) sink += sqlite3_column_bytes(page, 0);
      sqlite3_reset(page);
    }
  });
  sqlite3_stmt* all = prepare("SELECT name, number, description FROM contacts ORDER BY name, number");
  double sqlite_traverse_ms = best_of(rounds, [&] {
    while (sqlite3_step(all) == SQLITE_ROW)
      sink += sqlite3_column_bytes(all, 0) + sqlite3_column_bytes(all, 1) + sqlite3_column_bytes(all, 2);
    sqlite3_reset(all);
  });
  sqlite3_stmt* distinct = prepare("SELECT DISTINCT number FROM contacts ORDER BY number COLLATE NOCASE");
  int sqlite_expanded = 0;
  double sqlite_expand_ms = best_of(rounds, [&] {
    std::vector<std::string> numbers;
    while (sqlite3_step(distinct) == SQLITE_ROW)
      numbers.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(distinct, 0)));
    sqlite3_reset(distinct);
    sqlite_expanded = static_cast<int>(numbers.size());
  });
  sqlite3_stmt* gall = prepare(
      "SELECT DISTINCT c.number FROM members m JOIN contacts c ON c.id = m.contact ORDER BY c.number COLLATE NOCASE");
  double sqlite_group_expand_ms = best_of(rounds, [&] {
    std::vector<std::string> numbers;
    while (sqlite3_step(gall) == SQLITE_ROW)
      numbers.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(gall, 0)));
    sqlite3_reset(gall);
  });
  for (sqlite3_stmt* st : {dump, exact, page, all, distinct, gall}) sqlite3_finalize(st);
  sqlite3_close(db);

  // ---- figures -------------------------------------------------------------
  std::printf("address book: %d contacts (%d loaded back), %d groups, %d memberships, file %zu bytes, best of %d\n",
              kContacts, loaded, kGroups, members, static_cast<size_t>(file_size), rounds);
  std::printf("building in memory (insert + group member): %.2f ms\n", build_ms);
  std::printf("memory: address book %.2f MB after building, %.2f MB after load (aim < 6 MB); SQLite %.2f MB\n",
              book_bytes / 1048576.0, heap_after_load / 1048576.0, sqlite_bytes / 1048576.0);
  std::printf("expansion: %d numbers from all contacts (SQLite %d), %d from all groups\n", expanded,
              sqlite_expanded, group_expanded);
  const Figure figures[] = {
      {"load (file -> memory; SQLite: insert + index)", load_ms, sqlite_load_ms, 1},
      {"save (memory -> file)", save_ms, sqlite_save_ms, 1},
      {"exact lookup (per query)", lookup_ms, sqlite_lookup_ms, kQueries},
      {"prefix search, 10-entry page (per query)", prefix_ms, sqlite_prefix_ms, kQueries},
      {"full traversal", traverse_ms, sqlite_traverse_ms, 1},
      {"expand all contacts, numbers collected only", collect_ms, sqlite_expand_ms, 1},
      {"expand all contacts into a recipient set", expand_ms, sqlite_expand_ms, 1},
      {"expand all groups into a recipient set", group_expand_ms, sqlite_group_expand_ms, 1},
  };
  std::printf("%-48s %14s %14s %10s\n", "operation", "address book", "SQLite", "SQLite/ours");
  for (const Figure& f : figures) {
    double ours = f.ours_ms * 1000.0 / f.per, theirs = f.sqlite_ms * 1000.0 / f.per;
    std::printf("%-48s %11.3f us %11.3f us %9.1fx\n", f.what, ours, theirs, theirs / ours);
  }
  std::printf("aims: load < 50 ms: %s (%.2f ms); memory < 6 MB: %s\n", load_ms < 50 ? "met" : "MISSED", load_ms,
              heap_after_load < 6u * 1048576 ? "met" : "MISSED");
  std::printf("(checksum %ld)\n", sink);
  if (argc > 2)  // keep a copy of the saved file for a closer look
    std::filesystem::copy_file(platform::real_path("/var/AddressBook/Address_Book"), argv[2],
                               std::filesystem::copy_options::overwrite_existing);
  addrbook_clear();
  std::filesystem::remove_all(tmpl);
  return 0;
}
