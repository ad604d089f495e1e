// The entry index: insertion with splitting, duplicates, lookup, removal with
// pruning and merging, the prefix walk, checked after every step against a
// plain sorted list.
#include <cstdio>
#include <memory>
#include <random>
#include <set>

#include "msgcore/addressbook/recipient_set.h"
#include "tests/msgcore/addressbook_fixture.h"

namespace {

enum class Op { add, del, del_key };

struct Step {
  Op op;
  const char* key;
  const char* other;
  int expect;            // add: 1 accepted, 0 refused; del: return value
  const char* text;      // result_text afterwards
};

class TreeSteps : public AddrbookTest {
 protected:
  void run(const std::vector<Step>& steps) {
    ReferenceBook ref;
    int i = 0;
    for (const Step& s : steps) {
      SCOPED_TRACE(::testing::Message() << "step " << i++ << " [" << s.key << "] [" << s.other << "]");
      if (s.op == Op::add) {
        index_node* node = addrbook_add_entry(s.key, s.other, "d");
        EXPECT_EQ(node != nullptr, s.expect == 1);
        EXPECT_EQ(ref.add(s.key, s.other), s.expect == 1);
        if (node) {
          EXPECT_NE(addrbook_find_entry(node, s.other), nullptr);
        }
      } else if (s.op == Op::del) {
        // delete_entry takes name and number; map back through the order.
        const char* name = g_addrbook.sort_by_number ? s.other : s.key;
        const char* number = g_addrbook.sort_by_number ? s.key : s.other;
        EXPECT_EQ(addrbook_delete_entry(name, number), s.expect);
        ref.remove(s.key, s.other);
      } else {
        int removed = addrbook_delete_key(s.key);
        EXPECT_EQ(removed, s.expect);
        while (ref.has_key(s.key)) {
          for (auto& it : ref.items)
            if (ref.sort_key(it.first) == ref.sort_key(s.key)) {
              ref.remove(it.first, it.second);
              break;
            }
        }
      }
      EXPECT_STREQ(result_text, s.text);
      expect_tree_matches(ref);
    }
  }
};

constexpr const char* OK = "SUCCESS";
constexpr const char* DUP = "ERROR:Duplicates exits already";
constexpr const char* NOTFOUND = "ERROR:Element Not Found";

TEST_F(TreeSteps, NameOrderInsertSplitMergePrune) {
  run({
      {Op::add, "bob", "123", 1, OK},       // empty tree: first top-level node
      {Op::add, "Banana", "5", 1, OK},      // shares "b": both go on, split into b / anana, ob
      {Op::add, "apple", "9", 1, OK},       // lower first character: before the b node
      {Op::add, "carol", "1", 1, OK},       // end of the top level
      {Op::add, "Bob", "123", 0, DUP},      // same key folded, same number
      {Op::add, "bOB", "124", 1, OK},       // same node, ordered by number
      {Op::add, "BOB", "1000", 1, OK},      // "1000" < "123" in byte order: head of the list
      {Op::add, "bobby", "7", 1, OK},       // fragment ends, key goes on: first child
      {Op::add, "bo", "8", 1, OK},          // key ends inside the fragment: split
      {Op::add, "bob smith", "2", 1, OK},   // a second child of "bob"
      {Op::add, "boa", "3", 1, OK},         // under "bo", before "b"
      {Op::add, "B", "4", 1, OK},           // key ends at the branch point "b"
      {Op::add, "", "0", 1, OK},            // the empty key: head of the top level
      {Op::add, "", "0", 0, DUP},
      {Op::add, "", "1", 1, OK},
      {Op::del, "bob", "999", 0, OK},       // key exists, number does not: nothing removed
      {Op::del, "bobx", "1", -1, NOTFOUND}, // no such key
      {Op::del, "bo", "1", 0, OK},          // "bo" holds entries, none with "1"
      {Op::del, "B", "4", 1, OK},           // branch point "b" keeps its children
      {Op::del, "bo", "8", 1, OK},          // "bo" keeps its children "a" and "b"
      {Op::del, "boa", "3", 1, OK},         // "bo" left with one child: merged into "bob"
      {Op::del, "", "0", 1, OK},
      {Op::del, "", "1", 1, OK},            // the empty-key node goes
      {Op::del, "", "1", -1, NOTFOUND},
  });
}

TEST_F(TreeSteps, NameOrderRemovals) {
  run({
      {Op::add, "anna", "1", 1, OK},
      {Op::add, "anne", "2", 1, OK},
      {Op::add, "ann", "3", 1, OK},
      {Op::add, "annabel", "4", 1, OK},
      {Op::add, "bert", "5", 1, OK},
      {Op::add, "bertha", "6", 1, OK},
      {Op::add, "zoe", "7", 1, OK},
      // "ann" has children "a" and "e": removing its entry leaves a branch node.
      {Op::del, "ANN", "3", 1, OK},
      // "anne" is a leaf with no next sibling: removed, and the branch "ann"
      // left with one child is merged into "anna".
      {Op::del, "anne", "2", 1, OK},
      // "anna" now has one child ("bel"): its entry goes, the child merges up.
      {Op::del, "Anna", "1", 1, OK},
      // A leaf whose next sibling takes its place ("annabel" before "bert").
      {Op::del, "annabel", "4", 1, OK},
      {Op::del, "annabel", "4", -1, NOTFOUND},
      // "bert" with child "ha": merge on removal.
      {Op::del, "bert", "5", 1, OK},
      {Op::add, "bertram", "8", 1, OK},
      {Op::add, "Bert", "9", 1, OK},
      // A branch node emptied of both children: the whole branch goes.
      {Op::del, "bertha", "6", 1, OK},
      {Op::del, "bertram", "8", 1, OK},
      {Op::del, "bert", "9", 1, OK},
      {Op::del, "zoe", "7", 1, OK},
      {Op::del, "zoe", "7", -1, NOTFOUND},
  });
}

TEST_F(TreeSteps, DeleteKeyRemovesEveryEntryUnderIt) {
  run({
      {Op::add, "Sam", "3", 1, OK},
      {Op::add, "sam", "1", 1, OK},
      {Op::add, "SAM", "2", 1, OK},
      {Op::add, "samuel", "4", 1, OK},
      {Op::del_key, "sAm", "", 3, OK},   // all three, folded; the child merges up
      {Op::del_key, "sam", "", -1, NOTFOUND},
      {Op::del_key, "samuel", "", 1, OK},
  });
}

TEST_F(TreeSteps, NumberOrderComparesExactBytes) {
  g_addrbook.sort_by_number = 1;
  run({
      {Op::add, "0171", "Ann", 1, OK},
      {Op::add, "+49171", "Bob", 1, OK},    // '+' is the lower byte: before "0"
      {Op::add, "12A", "Cy", 1, OK},
      {Op::add, "12a", "Cy", 1, OK},        // letters not folded: another key
      {Op::add, "12a", "cy", 1, OK},        // other field exact: "Cy" < "cy"
      {Op::add, "12a", "cy", 0, DUP},
      {Op::add, "017", "Dee", 1, OK},       // split of "0171"
      {Op::add, "0172", "Eve", 1, OK},      // both go on under "017"
      {Op::del, "12A", "Cy", 1, OK},
      {Op::del, "12a", "CY", 0, OK},        // names are exact in number order
      {Op::del, "017", "Dee", 1, OK},
      {Op::del, "0171", "Ann", 1, OK},
  });
}

TEST_F(AddrbookTest, IndexOrderFoldsNamesButNotNumbers) {
  addrbook_add_entry("Banana", "2", "");
  addrbook_add_entry("apple", "1", "");
  addrbook_add_entry("Cherry", "3", "");
  std::vector<std::string> keys;
  for (auto& [k, o] : tree_entries()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"apple", "Banana", "Cherry"}));
}

// Random operations on keys over a tiny alphabet hit every split, merge and
// pruning case many times over; the reference list and the shape checks
// catch any slip.
TEST_F(AddrbookTest, RandomOperationsMatchTheReference) {
  for (int order = 0; order < 2; ++order) {
    addrbook_clear();
    g_addrbook.sort_by_number = order;
    ReferenceBook ref;
    std::mt19937 rng(1234 + order);
    const std::string alphabet = "aAbB";
    auto random_text = [&](int max_len) {
      std::string s;
      int len = static_cast<int>(rng() % (max_len + 1));
      for (int i = 0; i < len; ++i) s.push_back(alphabet[rng() % alphabet.size()]);
      return s;
    };
    for (int step = 0; step < 3000; ++step) {
      std::string key = random_text(4), other = std::to_string(rng() % 3);
      int what = static_cast<int>(rng() % 10);
      SCOPED_TRACE(::testing::Message() << "order " << order << " step " << step << " op " << what
                                        << " [" << key << "] [" << other << "]");
      if (what < 6) {
        EXPECT_EQ(addrbook_add_entry(key, other, "") != nullptr, ref.add(key, other));
      } else if (what < 9) {
        int expected = ref.has_key(key) ? ref.remove(key, other) : -1;
        const std::string& name = order ? other : key;
        const std::string& number = order ? key : other;
        EXPECT_EQ(addrbook_delete_entry(name, number), expected);
      } else {
        int expected = 0;
        while (ref.has_key(key)) {
          for (auto& it : ref.items)
            if (ref.sort_key(it.first) == ref.sort_key(key)) {
              ref.remove(it.first, it.second);
              break;
            }
          ++expected;
        }
        EXPECT_EQ(addrbook_delete_key(key), expected ? expected : -1);
      }
      if (step % 7 == 0 || HasFailure()) expect_tree_matches(ref);
      if (HasFailure()) return;
    }
    expect_tree_matches(ref);
  }
}

// The index alone, with long probe runs that wrap around the table's end
// and removals from their middle: it finds what a scan finds.
TEST(EntryFieldIndex, FindsWhatAScanFinds) {
  std::mt19937 rng(5);
  std::vector<entry_ptr> entries;
  entry_field_index index(&address_entry::other);
  std::vector<address_entry*> present;
  auto check = [&] {
    ASSERT_EQ(index.size(), present.size());
    for (int v = 0; v < 60; ++v) {
      std::string other = std::to_string(v);
      std::multiset<address_entry*> want, got;
      for (address_entry* e : present)
        if (e->other() == other) want.insert(e);
      index.for_each_match(other, [&](address_entry* e) { got.insert(e); });
      ASSERT_EQ(got, want) << other;
    }
  };
  for (int step = 0; step < 4000; ++step) {
    if (present.empty() || rng() % 3 != 0) {
      entries.push_back(address_entry::make("", std::to_string(rng() % 60), ""));
      index.reserve(index.size() + 1);
      index.insert(entries.back().get());
      present.push_back(entries.back().get());
    } else {
      std::size_t i = rng() % present.size();
      index.erase(present[i]);
      present.erase(present.begin() + static_cast<long>(i));
    }
    if (step % 97 == 0) check();
  }
  check();
  index.erase(present.front());  // twice: the second does nothing
  index.erase(present.front());
  EXPECT_EQ(index.size(), present.size() - 1);
  index.clear();
  index.for_each_match("1", [](address_entry*) { ADD_FAILURE(); });
}

TEST_F(AddrbookTest, TwentyThousandEntriesAndNoMore) {
  char name[32];
  for (int i = 0; i < kMaxEntries; ++i) {
    std::snprintf(name, sizeof name, "contact %05d", i);
    ASSERT_NE(addrbook_add_entry(name, "1", ""), nullptr) << i;
  }
  EXPECT_EQ(g_addrbook.entry_count, kMaxEntries);
  EXPECT_STREQ(result_text, "SUCCESS");
  EXPECT_EQ(addrbook_add_entry("one more", "2", ""), nullptr);
  EXPECT_STREQ(result_text, "Exceeded MAX Limit");
  EXPECT_EQ(g_addrbook.entry_count, kMaxEntries);
  EXPECT_EQ(addrbook_find_key("one more"), nullptr);
}

TEST_F(AddrbookTest, FindKeyAndFindEntry) {
  addrbook_add_entry("Bob", "124", "x");
  addrbook_add_entry("bob", "123", "y");
  addrbook_add_entry("bobby", "9", "");
  index_node* node = addrbook_find_key("BOB");
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(result_text, "SUCCESS");
  EXPECT_EQ(node->entries->other(), "123");
  EXPECT_EQ(addrbook_find_entry(node, "124")->description(), "x");
  set_result_text("untouched");
  EXPECT_EQ(addrbook_find_entry(node, "12"), nullptr);
  EXPECT_STREQ(result_text, "untouched");
  for (const char* missing : {"bo", "bobb", "bobbyx", "", "c"}) {
    EXPECT_EQ(addrbook_find_key(missing), nullptr) << missing;
    EXPECT_STREQ(result_text, "ERROR:Key Not Found");
  }
}

std::string capture(int (*find)(std::string_view, std::FILE*), const char* text, int* count) {
  char* buf = nullptr;
  size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  *count = find(text, f);
  std::fclose(f);
  std::string out(buf, len);
  free(buf);
  return out;
}

TEST_F(AddrbookTest, FindByNumberAndByNameInBothOrders) {
  for (int order = 0; order < 2; ++order) {
    addrbook_clear();
    g_addrbook.sort_by_number = order;
    auto add = [&](const char* name, const char* number, const char* desc) {
      ASSERT_NE(order ? addrbook_add_entry(number, name, desc) : addrbook_add_entry(name, number, desc), nullptr);
    };
    add("Zed", "555", "z");
    add("Amy", "555", "a\nb");
    add("amy", "556", "");
    add("Amy", "557", "");
    int n = 0;
    EXPECT_EQ(capture(addrbook_find_by_number, "555", &n), "Amy^|^555^|^a\nb^|^\nZed^|^555^|^z^|^\n");
    EXPECT_EQ(n, 2);
    EXPECT_EQ(capture(addrbook_find_by_name, "Amy", &n), "555^|^Amy^|^a\nb^|^\n557^|^Amy^|^^|^\n");
    EXPECT_EQ(n, 2);  // exact: "amy" is not "Amy"
    EXPECT_EQ(capture(addrbook_find_by_number, "55", &n), "");
    EXPECT_EQ(n, 0);
  }
}

struct PrefixCase {
  const char* text;
  int expect;                      // return of the walk
  std::vector<std::string> keys;   // visited keys
};

void expect_walks(const std::vector<PrefixCase>& cases) {
  for (const auto& c : cases) {
    std::vector<std::string> keys;
    int n = addrbook_prefix_walk(c.text, [&](address_entry& e) {
      keys.emplace_back(e.key());
      return true;
    });
    EXPECT_EQ(n, c.expect) << c.text;
    EXPECT_EQ(keys, c.keys) << c.text;
  }
}

TEST_F(AddrbookTest, PrefixWalk) {
  for (const char* k : {"Alice", "alicia", "Bob", "bobby", "Bobby", "carl", "car"})
    addrbook_add_entry(k, k, "");
  const std::vector<PrefixCase> cases = {
      {"ali", 2, {"Alice", "alicia"}},
      {"ALIC", 2, {"Alice", "alicia"}},
      {"alice", 1, {"Alice"}},
      {"b", 3, {"Bob", "Bobby", "bobby"}},
      {"bobb", 2, {"Bobby", "bobby"}},
      {"ca", 2, {"car", "carl"}},
      {"carlos", 0, {}},      // first character shared, no key begins so
      {"az", 0, {}},
      {"d", -1, {}},          // no key begins with "d"
      {"", -1, {}},
  };
  expect_walks(cases);
  // A page: the walk stops when told.
  int seen = 0;
  EXPECT_EQ(addrbook_prefix_walk("b", [&](address_entry&) { return ++seen < 2; }), 2);
}

// In number order the first character selects exactly; the rest of the text
// matches without regard to case, across the branches of both spellings.
TEST_F(AddrbookTest, PrefixWalkInNumberOrderFoldsAfterTheFirstCharacter) {
  g_addrbook.sort_by_number = 1;
  for (const char* k : {"+4917", "+4930", "0301", "12AB", "12ab9", "12Ab", "12b", "a5", "A6"})
    addrbook_add_entry(k, "n", "");
  const std::vector<PrefixCase> cases = {
      {"+49", 2, {"+4917", "+4930"}},
      {"12ab", 3, {"12AB", "12Ab", "12ab9"}},
      {"12A", 3, {"12AB", "12Ab", "12ab9"}},
      {"12", 4, {"12AB", "12Ab", "12ab9", "12b"}},
      {"12c", 0, {}},
      {"a", 1, {"a5"}},
      {"A", 1, {"A6"}},
      {"5", -1, {}},
  };
  expect_walks(cases);
}

// Against a filter of the whole book, for every text of up to three letters.
TEST_F(AddrbookTest, PrefixWalkMatchesAFilterInBothOrders) {
  const std::string alphabet = "aAbB";
  for (int order = 0; order < 2; ++order) {
    addrbook_clear();
    g_addrbook.sort_by_number = order;
    std::mt19937 rng(8 + order);
    for (int i = 0; i < 300; ++i) {
      std::string key;
      for (int len = static_cast<int>(rng() % 5); len > 0; --len) key.push_back(alphabet[rng() % 4]);
      addrbook_add_entry(key, std::to_string(i % 3), "");
    }
    auto first_char = [&](char c) { return order ? c : static_cast<char>(fold_text(std::string(1, c))[0]); };
    std::vector<std::string> texts{""};
    for (std::size_t i = 0; i < texts.size() && texts[i].size() < 3; ++i)
      for (char c : alphabet) texts.push_back(texts[i] + c);
    for (const std::string& t : texts) {
      std::vector<address_entry*> want, got;
      bool shared = false;
      addrbook_for_each([&](address_entry& e) {
        if (t.empty() || e.key().empty() || first_char(e.key()[0]) != first_char(t[0])) return true;
        shared = true;
        if (fold_text(std::string(e.key())).compare(0, t.size(), fold_text(t)) == 0) want.push_back(&e);
        return true;
      });
      int n = addrbook_prefix_walk(t, [&](address_entry& e) {
        got.push_back(&e);
        return true;
      });
      EXPECT_EQ(n, shared ? static_cast<int>(want.size()) : -1) << order << " [" << t << "]";
      EXPECT_EQ(got, want) << order << " [" << t << "]";
    }
  }
}

// Pages of ten; the first page counts every match, a later one stops at its end.
TEST_F(AddrbookTest, SearchPages) {
  char name[16];
  for (int i = 0; i < 23; ++i) {
    std::snprintf(name, sizeof name, "%s%02d", i % 2 ? "Ali" : "ali", i);
    addrbook_add_entry(name, "1", "");
  }
  addrbook_add_entry("Bob", "1", "");
  struct Page {
    int start;
    int total;
    std::vector<int> positions;
  };
  const std::vector<Page> pages = {
      {0, 23, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {1, 23, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {11, 20, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
      {21, 23, {21, 22, 23}},
      {31, 23, {}},
      {2147483647, 23, {}},  // the page's end lies beyond any int
  };
  for (const Page& p : pages) {
    std::vector<int> shown;
    std::vector<std::string> keys;
    EXPECT_EQ(addrbook_search_page("ALI", p.start,
                                   [&](address_entry& e, int position) {
                                     shown.push_back(position);
                                     keys.emplace_back(e.key());
                                   }),
              p.total)
        << p.start;
    EXPECT_EQ(shown, p.positions) << p.start;
    if (!keys.empty()) {
      std::snprintf(name, sizeof name, "%s%02d", p.positions[0] % 2 ? "ali" : "Ali", p.positions[0] - 1);
      EXPECT_EQ(keys.front(), name);
    }
  }
  EXPECT_EQ(addrbook_search_page("alx", 1, [](address_entry&, int) { ADD_FAILURE(); }), 0);
  EXPECT_EQ(addrbook_search_page("x", 1, [](address_entry&, int) { ADD_FAILURE(); }), -1);
}

TEST_F(AddrbookTest, ExpansionIntoARecipientSet) {
  addrbook_add_entry("Bob", "222", "");
  addrbook_add_entry("bob", "111", "");
  addrbook_add_entry("Carl", "111", "");   // same number twice: one recipient
  addrbook_add_entry("Dora", "", "");      // no number: nothing to send to
  recipient_set all;
  addrbook_expand_all(all);
  EXPECT_EQ(all.count(), 2);
  recipient_set one;
  addrbook_expand_name("BOB", one);
  EXPECT_EQ(std::vector<std::string>(one.begin(), one.end()), (std::vector<std::string>{"111", "222"}));
  addrbook_expand_name("nobody", one);
  EXPECT_EQ(one.count(), 2);

  g_addrbook.sort_by_number = 1;  // keyed by number now: the key is the number
  addrbook_clear();
  addrbook_add_entry("333", "Eve", "");
  recipient_set by_number;
  addrbook_expand_name("333", by_number);
  EXPECT_EQ(std::vector<std::string>(by_number.begin(), by_number.end()), (std::vector<std::string>{"333"}));
}

// Expansion of the whole book, read between inserts and deletes (so that the
// book's number order is kept both by appending and by placing), gives what
// adding every entry's number one by one in index order gives.
TEST_F(AddrbookTest, ExpandAllFollowsInsertsAndDeletes) {
  for (int order = 0; order < 2; ++order) {
    addrbook_clear();
    g_addrbook.sort_by_number = order;
    std::mt19937 rng(3 + order);
    const std::string chars = "01+aA";
    auto text = [&] {
      std::string t;
      for (int len = static_cast<int>(rng() % 4); len > 0; --len) t.push_back(chars[rng() % chars.size()]);
      return t;
    };
    for (int step = 0; step < 1500; ++step) {
      std::string name = text(), number = text();
      if (rng() % 3 == 0)
        addrbook_delete_entry(name, number);
      else if (order)
        addrbook_add_entry(number, name, "");
      else
        addrbook_add_entry(name, number, "");
      if (step % 50 != 0) continue;
      recipient_set expected, expanded;
      addrbook_for_each([&](address_entry& e) {
        expected.add_from_addrbook(entry_number(e));
        return true;
      });
      addrbook_expand_all(expanded);
      ASSERT_EQ(std::vector<std::string>(expanded.begin(), expanded.end()),
                std::vector<std::string>(expected.begin(), expected.end()))
          << "order " << order << " step " << step;
    }
  }
}

TEST_F(AddrbookTest, ExpansionStopsAtTheLimit) {
  recipient_set set;
  for (int i = 0; i < kRecipientLimit - 1; ++i) set.add("x" + std::to_string(i));
  addrbook_add_entry("a", "1", "");
  addrbook_add_entry("b", "2", "");
  addrbook_expand_all(set);
  EXPECT_EQ(set.count(), kRecipientLimit);
  EXPECT_TRUE(set.contains("1"));
  EXPECT_FALSE(set.contains("2"));
}

}  // namespace
