// Shared by the address-book tests: a sandbox root per test, an empty address
// book, file helpers on logical paths, and a checker that compares the tree
// with a plain sorted list and verifies its shape.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/platform.h"
#include "msgcore/addressbook/addressbook.h"
#include "msgcore/addressbook/groups.h"

class AddrbookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/addrbook-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    setenv("SMSGW_ROOT", root_.c_str(), 1);
    std::string error;
    ASSERT_TRUE(platform::init_from_env(&error)) << error;
    addrbook_clear();
    g_addrbook.sort_by_number = 0;
    set_result_text("");
    set_group_rename_hook(nullptr);
  }
  void TearDown() override {
    addrbook_clear();
    g_addrbook.sort_by_number = 0;
    std::filesystem::remove_all(root_);
  }

  static void write_file(const std::string& logical, const std::string& content) {
    std::filesystem::path p = platform::real_path(logical);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  static std::string read_file(const std::string& logical) {
    std::ifstream in(platform::real_path(logical), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static bool file_exists(const std::string& logical) { return platform::exists(logical); }

  std::string root_;
};

// Every entry of the tree in index order, as (key, other field).
inline std::vector<std::pair<std::string, std::string>> tree_entries() {
  std::vector<std::pair<std::string, std::string>> out;
  addrbook_for_each([&](address_entry& e) {
    out.emplace_back(e.key(), e.other());
    return true;
  });
  return out;
}

inline std::string fold_text(const std::string& s) {
  std::string f = s;
  for (char& c : f)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return f;
}

// The reference model: a plain list kept sorted by the index-order rule.
struct ReferenceBook {
  std::vector<std::pair<std::string, std::string>> items;

  std::string sort_key(const std::string& k) const {
    return g_addrbook.sort_by_number ? k : fold_text(k);
  }
  bool add(const std::string& key, const std::string& other) {
    for (auto& it : items)
      if (sort_key(it.first) == sort_key(key) && it.second == other) return false;
    items.emplace_back(key, other);
    std::stable_sort(items.begin(), items.end(), [&](const auto& a, const auto& b) {
      if (sort_key(a.first) != sort_key(b.first))
        return std::string_view(sort_key(a.first)) < std::string_view(sort_key(b.first));
      return a.second < b.second;
    });
    return true;
  }
  int remove(const std::string& key, const std::string& other) {
    for (auto it = items.begin(); it != items.end(); ++it)
      if (sort_key(it->first) == sort_key(key) && it->second == other) {
        items.erase(it);
        return 1;
      }
    return 0;
  }
  bool has_key(const std::string& key) const {
    for (auto& it : items)
      if (sort_key(it.first) == sort_key(key)) return true;
    return false;
  }
};

// Shape of the tree: siblings strictly ascending by first character under the
// key comparison, an empty fragment only for the empty key at the head of the
// top level, no entry-less node with fewer than two children, entry lists in
// byte order of the other field, and every entry's key spelling the node's path.
inline void check_subtree(const index_node* node, const std::string& path, bool top,
                          int* count) {
  auto kc = [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!g_addrbook.sort_by_number && u >= 'A' && u <= 'Z') u = static_cast<unsigned char>(u + 32);
    return u;
  };
  int previous = -1;
  bool first = true;
  for (const index_node* n = node; n; n = n->next_sibling.get(), first = false) {
    if (n->fragment.empty()) {
      EXPECT_TRUE(top && first) << "empty fragment away from the head, path [" << path << "]";
      EXPECT_EQ(n->first_child, nullptr);
    } else {
      EXPECT_GT(static_cast<int>(kc(n->fragment[0])), previous) << "sibling order at [" << path << n->fragment.str() << "]";
      previous = kc(n->fragment[0]);
    }
    std::string full = path + n->fragment;
    int children = 0;
    for (const index_node* c = n->first_child.get(); c; c = c->next_sibling.get()) ++children;
    if (!n->entries) {
      EXPECT_GE(children, 2) << "entry-less node [" << full << "] with " << children << " children";
    }
    const address_entry* prev = nullptr;
    for (const address_entry* e = n->entries.get(); e; e = e->next.get()) {
      ++*count;
      std::string k(e->key()), p = full;
      if (!g_addrbook.sort_by_number) {
        k = fold_text(k);
        p = fold_text(p);
      }
      EXPECT_EQ(k, p) << "entry key [" << e->key() << "] under path [" << full << "]";
      if (prev) {
        EXPECT_LT(prev->other(), e->other()) << "entry list order at [" << full << "]";
      }
      prev = e;
    }
    if (n->first_child) check_subtree(n->first_child.get(), full, false, count);
  }
}

// Find by number and by name (through the tree or the other-field index)
// give what a walk of the whole book finds, in index order.
inline void expect_finds_match_a_walk() {
  EXPECT_EQ(g_addrbook.by_key.size(), static_cast<std::size_t>(g_addrbook.entry_count));
  EXPECT_EQ(g_addrbook.by_other.size(), static_cast<std::size_t>(g_addrbook.entry_count));
  auto walk = [](bool by_number, std::string_view text) {
    std::vector<address_entry*> found;
    addrbook_for_each([&](address_entry& e) {
      if ((by_number ? entry_number(e) : entry_name(e)) == text) found.push_back(&e);
      return true;
    });
    return found;
  };
  std::vector<address_entry*> all;
  addrbook_for_each([&](address_entry& e) {
    all.push_back(&e);
    return true;
  });
  for (address_entry* e : all) {
    EXPECT_EQ(addrbook_entries_by_number(entry_number(*e)), walk(true, entry_number(*e))) << entry_number(*e);
    EXPECT_EQ(addrbook_entries_by_name(entry_name(*e)), walk(false, entry_name(*e))) << entry_name(*e);
  }
}

inline void expect_tree_matches(const ReferenceBook& ref) {
  EXPECT_EQ(tree_entries(), ref.items);
  EXPECT_EQ(g_addrbook.entry_count, static_cast<int>(ref.items.size()));
  int count = 0;
  check_subtree(g_addrbook.root.next_sibling.get(), "", true, &count);
  EXPECT_EQ(count, static_cast<int>(ref.items.size()));
  EXPECT_EQ(g_addrbook.root.entries, nullptr);
  EXPECT_EQ(g_addrbook.root.first_child, nullptr);
  for (const auto& it : ref.items) {
    index_node* node = addrbook_find_key(it.first);
    ASSERT_NE(node, nullptr) << "lookup of [" << it.first << "]";
    EXPECT_NE(addrbook_find_entry(node, it.second), nullptr);
  }
  expect_finds_match_a_walk();
}

// What a save and a load must keep: the order, every entry's fields, and each
// group's name and members (a member held twice shows twice).
struct Snapshot {
  int order;
  std::vector<std::tuple<std::string, std::string, std::string>> entries;  // name, number, description
  std::vector<std::pair<std::string, std::multiset<std::string>>> groups;  // name, members "name/number"
  bool operator==(const Snapshot& o) const {
    return order == o.order && entries == o.entries && groups == o.groups;
  }
};

inline std::ostream& operator<<(std::ostream& os, const Snapshot& s) {
  os << "order " << s.order << "\n";
  for (auto& [n, m, d] : s.entries) os << "  [" << n << "] [" << m << "] [" << d << "]\n";
  for (auto& [g, members] : s.groups) {
    os << "  group " << g << ":";
    for (auto& m : members) os << " " << m;
    os << "\n";
  }
  return os;
}

// Entries sorted by name and number so that both orders compare alike.
inline Snapshot snapshot() {
  Snapshot s{g_addrbook.sort_by_number, {}, {}};
  addrbook_for_each([&](address_entry& e) {
    s.entries.emplace_back(entry_name(e), entry_number(e), e.description());
    return true;
  });
  std::sort(s.entries.begin(), s.entries.end());
  for (auto& g : g_addrbook.groups) {
    std::multiset<std::string> members;
    for (auto* e : g->members) members.insert(std::string(entry_name(*e)) + "/" + std::string(entry_number(*e)));
    s.groups.emplace_back(g->name, members);
  }
  return s;
}
