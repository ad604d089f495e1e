// Groups: list order, duplicates, members and their order, forget and
// replace, rename in a full list, expansion and its limit.
#include <random>

#include "msgcore/addressbook/recipient_set.h"
#include "tests/msgcore/addressbook_fixture.h"

namespace {

// Exercises the address book's groups through the global g_addrbook: adding, finding, renaming and
// deleting groups, linking entries to them, and expanding them into recipient sets. Two helpers
// turn the group list and a group's members into strings, so order and content are compared in one
// step. Groups hold pointers to entries that the address book keeps, which is why deleting or
// replacing an entry has to reach into the groups. Most functions also leave a message in the
// shared result_text, so a test that checks for an untouched text sets it just before the call.
std::vector<std::string> group_names() {
  std::vector<std::string> names;
  for (auto& g : g_addrbook.groups) names.push_back(g->name);
  return names;
}

// Gives "key/other" for each member, in list order. The stored spelling is kept, so "bob/123" and
// "Bob/124" can be told apart even though the lookups ignore case.
std::vector<std::string> member_keys(const address_group* g) {
  std::vector<std::string> keys;
  for (const address_entry* e : g->members) keys.push_back(std::string(e->key()) + "/" + std::string(e->other()));
  return keys;
}

// Adds an entry and returns the entry itself, or null if it was refused. The address book returns
// the node of the key, which can hold several entries, so the one wanted is looked up there by its
// other field.
address_entry* add(const char* key, const char* other) {
  index_node* node = addrbook_add_entry(key, other, "");
  return node ? addrbook_find_entry(node, other) : nullptr;
}

using GroupsTest = AddrbookTest;

// Names compare without regard to case, for duplicates as well as for lookups. An empty name is
// refused with the same text as a duplicate.
TEST_F(GroupsTest, ListOrderAndDuplicateNames) {
  ASSERT_NE(group_add("gamma"), nullptr);
  ASSERT_NE(group_add("Alpha"), nullptr);
  ASSERT_NE(group_add("Beta"), nullptr);
  EXPECT_EQ(group_names(), (std::vector<std::string>{"Alpha", "Beta", "gamma"}));
  for (const char* dup : {"ALPHA", "beta", ""}) {
    // A known text before each call proves that the error is written by that call and not left
    // over from the previous one.
    set_result_text("before");
    EXPECT_EQ(group_add(dup), nullptr) << dup;
    EXPECT_STREQ(result_text, "ERROR:Group Already exists with the name");
  }
  EXPECT_EQ(g_addrbook.group_count, 3);
  // Positions count from 1, so the last of three groups is at 3. The successful search also sets
  // the text to SUCCESS.
  EXPECT_EQ(group_position(group_find("GAMMA")), 3);
  EXPECT_STREQ(result_text, "SUCCESS");
  for (const char* missing : {"delta", ""}) {
    EXPECT_EQ(group_find(missing), nullptr);
    EXPECT_STREQ(result_text, "ERROR:Search is Insucessfull");
  }
}

TEST_F(GroupsTest, FiftyGroupsAndNoMore) {
  // Starting at 100 keeps the numbers three digits long, so their text order is also their number
  // order.
  for (int i = 0; i < kMaxGroups; ++i) ASSERT_NE(group_add("g" + std::to_string(100 + i)), nullptr);
  set_result_text("Invalid String to Parse");
  EXPECT_EQ(group_add("one more"), nullptr);
  EXPECT_STREQ(result_text, "Invalid String to Parse");  // refused without a text of its own
  EXPECT_EQ(g_addrbook.group_count, kMaxGroups);
}

// Deleting from an empty list and missing a name in a filled one give different texts. The name is
// matched without regard to case.
TEST_F(GroupsTest, DeleteGroup) {
  EXPECT_EQ(group_delete("x", false), -1);
  EXPECT_STREQ(result_text, "ERROR:No elements are there in group");
  address_group* g = group_add("Friends");
  group_add_member(g, add("ann", "1"));
  EXPECT_EQ(group_delete("nobody", false), -1);
  EXPECT_STREQ(result_text, "ERROR:Element Not Found in the Group");
  EXPECT_EQ(group_delete("FRIENDS", false), 0);
  EXPECT_STREQ(result_text, "SUCCESS");
  EXPECT_EQ(g_addrbook.group_count, 0);
  EXPECT_EQ(g_addrbook.entry_count, 1);  // the entries stay
}

// Members are ordered by key without regard to case, then by the other field: bob/123 comes before
// Bob/124, which a plain byte comparison would turn round. The order of adding (Carl, Bob, alice,
// bob) has no influence.
TEST_F(GroupsTest, MembersInMemberOrderWithDuplicateTexts) {
  address_group* g = group_add("Team");
  address_entry* bob124 = add("Bob", "124");
  address_entry* bob123 = add("bob", "123");
  address_entry* alice = add("alice", "9");
  address_entry* carl = add("Carl", "1");
  for (address_entry* e : {carl, bob124, alice, bob123}) {
    EXPECT_EQ(group_add_member("team", e), 0);
    EXPECT_STREQ(result_text, "SUCCESS");
  }
  EXPECT_EQ(member_keys(g), (std::vector<std::string>{"alice/9", "bob/123", "Bob/124", "Carl/1"}));
  // Adding by group name and adding by group pointer report a duplicate with texts that differ by
  // one blank ("in the" and "in  the"). Both spellings are checked to the letter, so tidying one
  // of them breaks this test.
  EXPECT_EQ(group_add_member("Team", bob124), -1);
  EXPECT_STREQ(result_text, "ERROR:Contact is already in the group");
  EXPECT_EQ(group_add_member(g, bob124), -1);
  EXPECT_STREQ(result_text, "ERROR:Contact is already in  the group");
  EXPECT_EQ(group_add_member("nobody", bob124), -1);
  EXPECT_STREQ(result_text, "ERROR:Group name doesnot exist");
  EXPECT_EQ(group_add_member("Team", nullptr), -1);
  EXPECT_STREQ(result_text, "ERROR:Key Not Found");
  EXPECT_EQ(g->member_count(), 4);

  set_result_text("kept");
  EXPECT_EQ(group_remove_member(g, bob123), 0);
  EXPECT_STREQ(result_text, "kept");  // set only on failure
  EXPECT_EQ(group_remove_member(g, bob123), -1);
  EXPECT_STREQ(result_text, "ERROR:Key is not Present");
  // A missing group is reported before the entry is looked at, and a null entry gets the same text
  // as one that is not a member.
  EXPECT_EQ(group_remove_member(nullptr, alice), -1);
  EXPECT_STREQ(result_text, "ERROR:Group name doesnot exist");
  EXPECT_EQ(group_remove_member(g, nullptr), -1);
  EXPECT_STREQ(result_text, "ERROR:Key is not Present");
  EXPECT_EQ(member_keys(g), (std::vector<std::string>{"alice/9", "Bob/124", "Carl/1"}));
}

// Members appended in bulk keep their order; a later add walks the list
// from the head as before.
TEST_F(GroupsTest, AddAfterUnorderedAppend) {
  address_group* g = group_add("G");
  address_entry* c = add("c", "1");
  address_entry* a = add("a", "1");
  address_entry* b = add("b", "1");
  address_entry* d = add("d", "1");
  // Appending does no sorting and leaves the list as c, a, which the sorted add below then has to
  // cope with.
  group_append_member(g, c);
  group_append_member(g, a);
  EXPECT_EQ(group_add_member(g, b), 0);  // before the first member it does not follow: c
  // d follows b, c and a alike, so the walk runs to the end and puts it last.
  EXPECT_EQ(group_add_member(g, d), 0);
  EXPECT_EQ(group_add_member(g, a), -1);  // a member already, though the walk meets b first
  EXPECT_EQ(member_keys(g), (std::vector<std::string>{"b/1", "c/1", "a/1", "d/1"}));
}

TEST_F(GroupsTest, DeletingAnEntryRemovesItFromEveryGroup) {
  address_group* g1 = group_add("One");
  address_group* g2 = group_add("Two");
  address_entry* ann = add("ann", "1");
  address_entry* ben = add("ben", "2");
  // An entry in neither group, so the deletions below do not empty the address book.
  add("cat", "3");
  for (address_group* g : {g1, g2}) {
    group_add_member(g, ann);
    group_add_member(g, ben);
  }
  // The members are plain pointers, so a link left behind in either group would lead to an entry
  // that is no longer in the address book.
  EXPECT_EQ(addrbook_delete_entry("ANN", "1"), 1);
  EXPECT_EQ(member_keys(g1), (std::vector<std::string>{"ben/2"}));
  EXPECT_EQ(member_keys(g2), (std::vector<std::string>{"ben/2"}));
  // Deleting by key has to clear the groups just as deleting a single entry does.
  EXPECT_EQ(addrbook_delete_key("ben"), 1);
  EXPECT_EQ(g1->member_count(), 0);
  EXPECT_EQ(g2->member_count(), 0);
}

// In number order two entries can share a number-like key that differs only
// in case and have the same name; deleting one must drop exactly its link.
TEST_F(GroupsTest, ForgetTakesTheLinkOfThatVeryEntry) {
  // The order has to be set before entries are added, because it decides that the number becomes
  // the key: add takes "12a" as key and "Bob" as the other field.
  g_addrbook.sort_by_number = 1;
  address_group* g = group_add("G");
  address_entry* lower = add("12a", "Bob");
  address_entry* upper = add("12A", "Bob");
  group_append_member(g, lower);
  group_append_member(g, upper);
  // The arguments stay name first, number second, even though the number is now the key.
  EXPECT_EQ(addrbook_delete_entry("Bob", "12A"), 1);
  ASSERT_EQ(g->member_count(), 1);
  // The pointer is compared because the two entries look the same to any comparison that ignores
  // case.
  EXPECT_EQ(g->members[0], lower);
  EXPECT_EQ(g->members[0]->key(), "12a");
}

TEST_F(GroupsTest, ReplaceKeepsMembershipInMemberOrder) {
  address_group* g1 = group_add("A");
  address_group* g2 = group_add("B");
  address_entry* amy = add("amy", "1");
  address_entry* bea = add("bea", "2");
  address_entry* cid = add("cid", "3");
  for (address_entry* e : {amy, bea, cid}) group_add_member(g1, e);
  group_add_member(g2, cid);
  // The edit: a new entry, the groups switched to it, the old entry deleted.
  address_entry* zed = add("zed", "1");
  // The switch must come before the deletion. Deleting amy first would drop her link from the
  // group, and nothing would be left to replace. The new entry does not take over the old place:
  // zed goes behind cid, where its key belongs. Group B, which never held amy, stays as it was.
  group_replace_entry(amy, zed);
  EXPECT_EQ(addrbook_delete_entry("amy", "1"), 1);
  EXPECT_EQ(member_keys(g1), (std::vector<std::string>{"bea/2", "cid/3", "zed/1"}));
  EXPECT_EQ(member_keys(g2), (std::vector<std::string>{"cid/3"}));
}

TEST_F(GroupsTest, Rename) {
  std::vector<std::pair<std::string, std::string>> told;
  // The hook records each pair of old and new name it is told of, which lets the test show that
  // refused renames stay silent.
  set_group_rename_hook([&](const std::string& a, const std::string& b) { told.emplace_back(a, b); });
  address_group* friends = group_add("Friends");
  group_add("Work");
  group_add_member(friends, add("ann", "1"));

  EXPECT_EQ(group_rename("Nobody", "X"), -1);
  EXPECT_STREQ(result_text, "ERROR:Group Doesnot Exist");
  // The group's own name in another case counts as taken too, so a rename cannot be used to change
  // only the case.
  for (const char* taken : {"friends", "WORK", ""}) {
    EXPECT_EQ(group_rename("Friends", taken), -1) << taken;
    EXPECT_STREQ(result_text, "ERROR:Group Already exists with the name");
  }
  EXPECT_EQ(group_names(), (std::vector<std::string>{"Friends", "Work"}));
  EXPECT_TRUE(told.empty());

  // The renamed group moves to its new place in the list and keeps its members. The hook gets the
  // old name as stored, "Friends", not as typed in the call.
  EXPECT_EQ(group_rename("friends", "Zoo"), 0);
  EXPECT_STREQ(result_text, "SUCCESS");
  EXPECT_EQ(group_names(), (std::vector<std::string>{"Work", "Zoo"}));
  EXPECT_EQ(member_keys(group_find("Zoo")), (std::vector<std::string>{"ann/1"}));
  EXPECT_EQ(g_addrbook.group_count, 2);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], (std::pair<std::string, std::string>{"Friends", "Zoo"}));
}

// Renaming needs no free place: with the list full, g100 becomes zz and moves to the end. A
// refused rename must not lose the group either, which the unchanged count and the refused add
// after it show.
TEST_F(GroupsTest, RenameInAFullList) {
  for (int i = 0; i < kMaxGroups; ++i) group_add("g" + std::to_string(100 + i));
  EXPECT_EQ(group_rename("g100", "zz"), 0);
  EXPECT_EQ(g_addrbook.group_count, kMaxGroups);
  EXPECT_EQ(g_addrbook.groups.back()->name, "zz");
  EXPECT_EQ(group_rename("g101", "g102"), -1);
  EXPECT_EQ(g_addrbook.group_count, kMaxGroups);
  EXPECT_EQ(group_add("another"), nullptr);
}

// "a" and "A" are the same key, so a/9 and A/1 are sorted by their other field.
TEST_F(GroupsTest, AddAllEntriesAndAddKey) {
  add("b", "2");
  add("a", "9");
  add("A", "1");
  address_group* all = group_add("All");
  group_add_all_entries(all);
  EXPECT_EQ(member_keys(all), (std::vector<std::string>{"A/1", "a/9", "b/2"}));
  group_add("Few");
  EXPECT_EQ(group_add_key("few", "a"), 0);
  EXPECT_EQ(member_keys(group_find("Few")), (std::vector<std::string>{"A/1"}));  // lowest other field
  EXPECT_EQ(group_add_key("few", "zz"), -1);
  EXPECT_STREQ(result_text, "ERROR:Key Not Found");
}

// A set holds each number once and lists them in order. Expanding all groups gives three numbers,
// not four, since y and w share 100. An unknown group leaves only an error text.
TEST_F(GroupsTest, ExpansionAndItsLimit) {
  address_group* g = group_add("Three");
  group_add_member(g, add("x", "300"));
  group_add_member(g, add("y", "100"));
  group_add_member(g, add("z", "100x"));
  address_group* h = group_add("Other");
  group_add_member(h, add("w", "100"));
  group_add("Empty");

  recipient_set set;
  group_expand("three", set);
  EXPECT_STREQ(result_text, "SUCCESS");
  EXPECT_EQ(std::vector<std::string>(set.begin(), set.end()),
            (std::vector<std::string>{"100", "100x", "300"}));
  group_expand("nothing", set);
  EXPECT_STREQ(result_text, "ERROR:Search is Insucessfull");
  recipient_set all;
  group_expand_all(all);
  EXPECT_EQ(all.count(), 3);

  recipient_set full;
  // Distinct numbers fill the set exactly to its limit, so the expansion that follows can add
  // nothing.
  for (int i = 0; i < kRecipientLimit; ++i) full.add("n" + std::to_string(i));
  group_expand("Three", full);
  EXPECT_EQ(full.count(), kRecipientLimit);
  EXPECT_FALSE(full.contains("300"));
}

// All groups at once give the set that adding each member's number, group
// after group, gives: with numbers shared by several entries, numbers that
// differ only in letter case or after their 50th character, members in
// several groups, and sets that already hold numbers (near the limit too).
TEST_F(GroupsTest, ExpandAllAsOneByOneWould) {
  // A fixed seed gives the same mixture on each run of a build, so a failure can be repeated.
  std::mt19937 rng(11);
  const std::string long_number(50, '7');
  std::vector<address_entry*> entries;
  for (int i = 0; i < 400; ++i) {
    std::string number;
    // About 100 entries fall into each kind. The first draws from 60 numbers and so repeats many,
    // the second mixes "a" and "A", the third differs only in the 51st character, and the last is
    // nearly free of repeats.
    switch (rng() % 4) {
      case 0: number = std::to_string(rng() % 60); break;
      case 1: number = (rng() % 2 ? "a" : "A") + std::to_string(rng() % 20); break;
      case 2: number = long_number + std::to_string(rng() % 3); break;
      default: number = "+49" + std::to_string(rng()); break;
    }
    if (address_entry* e = add(("c" + std::to_string(i)).c_str(), number.c_str())) entries.push_back(e);
  }
  for (int g = 0; g < 6; ++g) {
    address_group* group = group_add("g" + std::to_string(g));
    // Each group takes about a third of the entries, so with six groups many entries are members
    // of several.
    for (address_entry* e : entries)
      if (rng() % 3 == 0) group_add_member(group, e);
  }
  struct Case {
    const char* what;
    int literal_numbers;
  };
  // The 30 literal numbers overlap with the small ones drawn above. Near the limit only 100 places
  // are left, and once they are used up the order of adding has decided which numbers got in, so
  // the batch has to follow the same order.
  for (const Case& c : {Case{"empty set", 0}, Case{"a few numbers first", 30},
                        Case{"near the limit", kRecipientLimit - 100}}) {
    SCOPED_TRACE(c.what);
    recipient_set batch, one_by_one;
    for (int i = 0; i < c.literal_numbers; ++i) {
      batch.add(std::to_string(i));
      one_by_one.add(std::to_string(i));
    }
    // This plain loop is the reference: group by group, member by member, each number added on its
    // own.
    for (auto& g : g_addrbook.groups)
      for (address_entry* e : g->members) one_by_one.add_from_addrbook(entry_number(*e));
    group_expand_all(batch);
    EXPECT_EQ(std::vector<std::string>(batch.begin(), batch.end()),
              std::vector<std::string>(one_by_one.begin(), one_by_one.end()));
    // No mark may stay on an entry, because the next round expands the same entries again.
    for (address_entry* e : entries) ASSERT_FALSE(e->marked());
  }
}

}  // namespace
