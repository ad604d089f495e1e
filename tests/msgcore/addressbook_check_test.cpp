// What the book accepts comes back the same after a save and a load: fields
// that the record framing cannot carry are refused at the insert with a clear
// text, group positions count once, group names stay on their line.
#include <random>

#include "tests/msgcore/addressbook_fixture.h"

namespace {

// One contact and the exact result text expected for it. The same text is expected from the check
// alone and from the insert.
struct FieldCase {
  std::string name, number, description;
  const char* refused;  // nullptr: accepted
};

// Must stay above kFieldCases, whose initializer reads it: within one source file these objects
// are initialized in order of definition.
const std::string k49(49, 'n');

// The limits are 51, 51 and 200 characters, so the 49-character first name is refused for its
// ending, not its length. A final caret is harmless: "Ann^" is written as "Ann^^|^", where the
// first full separator starts at the second caret.
const std::vector<FieldCase> kFieldCases = {
    // A name cut at its 49-character limit right after "^|": the reader would
    // give back "x...x" and "|^5551234".
    {k49.substr(0, 47) + "^|", "5551234", "", "ERROR:Name may not contain ^|^ or end with ^|"},
    {"Ann", "5551234", "call after six^|", "ERROR:Description may not contain ^|^ or end with ^|"},
    {"Ann", "555^|", "", "ERROR:Number may not contain ^|^ or end with ^|"},
    {"Ann^|^Bob", "1", "", "ERROR:Name may not contain ^|^ or end with ^|"},
    {"Ann", "1", "a^|^b", "ERROR:Description may not contain ^|^ or end with ^|"},
    {"Ann\nBob", "1", "", "ERROR:Name may not contain a line break"},
    {"Ann", "1\n", "", "ERROR:Number may not contain a line break"},
    {std::string(52, 'n'), "1", "", "ERROR:Name is longer than 51 characters"},
    {"Ann", std::string(52, '1'), "", "ERROR:Number is longer than 51 characters"},
    {"Ann", "1", std::string(201, 'd'), "ERROR:Description is longer than 200 characters"},
    // Near misses that the framing does carry.
    {std::string(51, 'n'), std::string(51, '1'), std::string(200, 'd'), nullptr},
    {"Ann^", "2^", "ends with a caret^", nullptr},
    {"|^Bea", "|^3", "|^starts like a separator's tail", nullptr},
    {"|", "^", "|", nullptr},
    {"^|x", "x^|x", "two\nlines ^| inside\n", nullptr},
    {"", "", "", nullptr},
};

using CheckTest = AddrbookTest;

// The insert takes the key field first, and the order in force decides whether that is the name or
// the number. A refused insert leaves nullptr in *node.
void add_in_order(const std::string& name, const std::string& number, const std::string& description,
                  index_node** node) {
  *node = g_addrbook.sort_by_number ? addrbook_add_entry(number, name, description)
                                    : addrbook_add_entry(name, number, description);
}

TEST_F(CheckTest, RefusedAtTheInsertOrKeptThroughSaveAndLoad) {
  for (int order = 0; order < 2; ++order) {
    // The book is emptied before the order changes, because entries already in the tree are placed
    // by the old key.
    addrbook_clear();
    g_addrbook.sort_by_number = order;
    int accepted = 0;
    for (const FieldCase& c : kFieldCases) {
      SCOPED_TRACE(::testing::Message() << "order " << order << " [" << c.name << "] [" << c.number << "] ["
                                        << c.description << "]");
      // Unlike the insert, the check takes name before number in both orders, so its message names
      // the right field even when the number is the key.
      const char* check = addrbook_check_fields(c.name, c.number, c.description);
      EXPECT_STREQ(check, c.refused);
      index_node* node = nullptr;
      add_in_order(c.name, c.number, c.description, &node);
      EXPECT_EQ(node != nullptr, c.refused == nullptr);
      EXPECT_STREQ(result_text, c.refused ? c.refused : "SUCCESS");
      accepted += node != nullptr;
    }
    // A refused contact must leave nothing behind, so the count has to equal the successful
    // inserts.
    EXPECT_EQ(g_addrbook.entry_count, accepted);
    Snapshot before = snapshot();
    ASSERT_STREQ(addrbook_save(), "SUCCESS");
    addrbook_load();
    EXPECT_EQ(snapshot(), before);
  }
}

// Random fields over the characters that make the framing: whatever the
// insert accepts survives a save and a load, in both orders.
TEST_F(CheckTest, RandomFieldsThatAreAcceptedSurvive) {
  // Caret and bar appear twice among the six characters, so a given position is either one with a
  // chance of 1/3 and three positions spell the separator with a chance of 1/27.
  const std::string alphabet = "^|^|a\n";
  for (int order = 0; order < 2; ++order) {
    addrbook_clear();
    g_addrbook.sort_by_number = order;
    ASSERT_NE(group_add("G"), nullptr);
    // A fixed seed per order makes a failing sequence repeatable.
    std::mt19937 rng(99 + order);
    auto text = [&](int max_len) {
      std::string s;
      for (int i = static_cast<int>(rng() % (max_len + 1)); i > 0; --i) s.push_back(alphabet[rng() % alphabet.size()]);
      return s;
    };
    int accepted = 0;
    for (int i = 0; i < 3000; ++i) {
      index_node* node = nullptr;
      // Separate declarators are evaluated left to right, which keeps the draws in a fixed order;
      // as arguments of one call they would not be.
      std::string name = text(6), number = text(6), description = text(8);
      add_in_order(name, number, description, &node);
      // Null covers duplicates as well as framing refusals; fields this short collide often.
      if (node == nullptr) continue;
      ++accepted;
      // The lookup within a node goes by the field that is not the key: the name in number order,
      // the number in name order.
      if (i % 2) group_add_member("G", addrbook_find_entry(node, order ? name : number));
    }
    // Guards against a run in which nearly everything is refused and the round trip proves little.
    EXPECT_GT(accepted, 100);
    Snapshot before = snapshot();
    ASSERT_STREQ(addrbook_save(), "SUCCESS");
    addrbook_load();
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(CheckTest, DescriptionEditIsCheckedToo) {
  address_entry* e = addrbook_find_entry(addrbook_add_entry("Ann", "1", "old"), "1");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(addrbook_set_description(e, "new^|"), -1);
  EXPECT_STREQ(result_text, "ERROR:Description may not contain ^|^ or end with ^|");
  EXPECT_EQ(e->description(), "old");
  // A line break is allowed in a description, though not in a name or number; a refused edit must
  // leave the old text whole.
  EXPECT_EQ(addrbook_set_description(e, "new\nline"), 0);
  EXPECT_STREQ(result_text, "SUCCESS");
  EXPECT_EQ(e->description(), "new\nline");
}

// "1,1,1," used to make three memberships in memory, written back as one.
TEST_F(CheckTest, RepeatedGroupPositionsCountOnce) {
  write_file("/var/AddressBook/groups", "A\nB\n");
  // Positions count from 1 in the order of the groups file. Here ann belongs to A and B and bea to
  // B, giving one and two members.
  write_file("/var/AddressBook/Address_Book", "ann^|^1^|^^|^1,1,2,1,^|^\nbea^|^2^|^^|^2,2,^|^\n");
  addrbook_load();
  ASSERT_EQ(g_addrbook.group_count, 2);
  EXPECT_EQ(g_addrbook.groups[0]->member_count(), 1);
  EXPECT_EQ(g_addrbook.groups[1]->member_count(), 2);
  Snapshot before = snapshot();
  ASSERT_STREQ(addrbook_save(), "SUCCESS");
  EXPECT_EQ(read_file("/var/AddressBook/Address_Book"), "ann^|^1^|^^|^1,2,^|^\nbea^|^2^|^^|^2,^|^\n");
  addrbook_load();
  EXPECT_EQ(snapshot(), before);
}

TEST_F(CheckTest, AddAllEntriesTwiceHoldsEachEntryOnce) {
  addrbook_add_entry("a", "1", "");
  addrbook_add_entry("b", "2", "");
  address_group* g = group_add("All");
  group_add_all_entries(g);
  addrbook_add_entry("c", "3", "");
  // The second call meets a and b again and may add just c; without the duplicate check the group
  // would hold 2 + 3 = 5 members.
  group_add_all_entries(g);
  EXPECT_EQ(g->member_count(), 3);
}

TEST_F(CheckTest, GroupNamesStayOnTheirLine) {
  // The groups file holds one name per line, so this name would load as two groups and shift the
  // positions that records use to refer to later ones.
  EXPECT_EQ(group_add("Two\nGroups"), nullptr);
  EXPECT_STREQ(result_text, "ERROR:Group name may not contain a line break");
  EXPECT_EQ(group_add(std::string(52, 'g')), nullptr);
  EXPECT_STREQ(result_text, "ERROR:Group name is longer than 51 characters");
  ASSERT_NE(group_add(std::string(51, 'g')), nullptr);
  ASSERT_NE(group_add("Old"), nullptr);
  // A rename has to apply the same rule as an add, or it would be a way to bring a line break into
  // the file.
  EXPECT_EQ(group_rename("Old", "New\n"), -1);
  EXPECT_STREQ(result_text, "ERROR:Group name may not contain a line break");
  EXPECT_EQ(g_addrbook.group_count, 2);
  Snapshot before = snapshot();
  ASSERT_STREQ(addrbook_save(), "SUCCESS");
  addrbook_load();
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
