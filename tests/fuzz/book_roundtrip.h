// The address book's promise, checked by the targets whose input reaches it:
// whatever the book holds, a save and a load give back the same book.
#pragma once

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "msgcore/addressbook/address_entry.h"
#include "msgcore/addressbook/addressbook.h"
#include "msgcore/addressbook/groups.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

struct BookView {
  int order = 0;
  std::vector<std::tuple<std::string, std::string, std::string>> entries;  // index order
  // Group name and its members as (key, other field), sorted: a load keeps
  // the file's order, the book's own adds keep member order.
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> groups;

  bool operator==(const BookView& o) const {
    return order == o.order && entries == o.entries && groups == o.groups;
  }
};

inline BookView view_book() {
  BookView v;
  v.order = g_addrbook.sort_by_number;
  addrbook_for_each([&v](address_entry& e) {
    v.entries.emplace_back(e.key(), e.other(), e.description());
    return true;
  });
  for (const auto& g : g_addrbook.groups) {
    std::vector<std::pair<std::string, std::string>> members;
    for (const address_entry* e : g->members) members.emplace_back(e->key(), e->other());
    std::sort(members.begin(), members.end());
    v.groups.emplace_back(g->name, std::move(members));
  }
  return v;
}

inline void print_book(const char* what, const BookView& v) {
  std::fprintf(stderr, "%s: order %d, %zu entries, %zu groups\n", what, v.order, v.entries.size(), v.groups.size());
  for (const auto& [k, o, d] : v.entries) std::fprintf(stderr, "  [%s] [%s] [%s]\n", k.c_str(), o.c_str(), d.c_str());
  for (const auto& [name, members] : v.groups) {
    std::fprintf(stderr, "  group [%s]:", name.c_str());
    for (const auto& [k, o] : members) std::fprintf(stderr, " [%s|%s]", k.c_str(), o.c_str());
    std::fprintf(stderr, "\n");
  }
}

// Saves, loads and compares; a book that does not come back is a finding.
inline void check_book_survives_save_and_load() {
  const BookView before = view_book();
  FUZZ_CHECK(g_addrbook.entry_count == static_cast<int>(before.entries.size()));
  FUZZ_CHECK(g_addrbook.group_count == static_cast<int>(before.groups.size()));
  FUZZ_CHECK(g_addrbook.entry_count <= kMaxEntries && g_addrbook.group_count <= kMaxGroups);
  if (std::string(addrbook_save()) != "SUCCESS") return;
  addrbook_clear();
  addrbook_load();
  const BookView after = view_book();
  if (!(after == before)) {
    print_book("before the save", before);
    print_book("after the load", after);
  }
  FUZZ_CHECK(after == before);
}

}  // namespace fuzz
