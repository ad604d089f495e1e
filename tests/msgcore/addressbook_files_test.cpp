// The address book's files: save and load round trips in both orders, the
// record format, the start-up order, the re-sort, and what survives a crash.
#include "tests/msgcore/addressbook_fixture.h"

namespace {

const std::string kAb = "/var/AddressBook/Address_Book";
const std::string kGroups = "/var/AddressBook/groups";
const std::string kBootup = "/var/AddressBook/sort_bootup";
const std::string kStatus = "/var/AddressBook/sort_status";

void add(const char* name, const char* number, const char* description) {
  index_node* node = g_addrbook.sort_by_number ? addrbook_add_entry(number, name, description)
                                               : addrbook_add_entry(name, number, description);
  ASSERT_NE(node, nullptr) << name << " " << result_text;
}

void join(const char* group, const char* name, const char* number) {
  const char* key = g_addrbook.sort_by_number ? number : name;
  const char* other = g_addrbook.sort_by_number ? name : number;
  ASSERT_EQ(group_add_member(group, addrbook_find_entry(addrbook_find_key(key), other)), 0)
      << group << " " << name << " " << result_text;
}

// A small book in the order in force: multi-line descriptions, an entry in
// no group, names that differ only in case.
void fill_sample() {
  for (const char* g : {"Family", "work", "Choir"}) ASSERT_NE(group_add(g), nullptr);
  add("Alice Smith", "+4917100001", "line one\nline two");
  add("bob", "0301234", "");
  add("Bob", "0305678", "ends with a break\n");
  add("zed", "999", "x\nAAA first on its own line\n\nafter a blank line");
  add("Carl", "12", "plain");
  join("Family", "Alice Smith", "+4917100001");
  join("Family", "Carl", "12");
  join("work", "Carl", "12");
  join("work", "bob", "0301234");
  join("Choir", "zed", "999");
}

using FilesTest = AddrbookTest;

TEST_F(FilesTest, SaveThenLoadGivesTheSameBookInBothOrders) {
  for (int order = 0; order < 2; ++order) {
    SCOPED_TRACE(order);
    addrbook_clear();
    g_addrbook.sort_by_number = order;
    fill_sample();
    Snapshot before = snapshot();
    EXPECT_STREQ(addrbook_save(), "SUCCESS");
    EXPECT_EQ(read_file(kBootup), order ? "1\n" : "0\n");
    g_addrbook.sort_by_number = 1 - order;  // the load takes the order from sort_bootup
    addrbook_load();
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(g_addrbook.entry_count, 5);
    EXPECT_EQ(g_addrbook.group_count, 3);
  }
}

TEST_F(FilesTest, RecordFormatAndWholeRecordOrder) {
  fill_sample();
  ASSERT_STREQ(addrbook_save(), "SUCCESS");
  // Byte order of whole records: upper case before lower case; the line
  // "AAA first..." of zed's description stays inside zed's record.
  EXPECT_EQ(read_file(kAb),
            "Alice Smith^|^+4917100001^|^line one\nline two^|^2,^|^\n"
            "Bob^|^0305678^|^ends with a break\n^|^^|^\n"
            "Carl^|^12^|^plain^|^2,3,^|^\n"
            "bob^|^0301234^|^^|^3,^|^\n"
            "zed^|^999^|^x\nAAA first on its own line\n\nafter a blank line^|^1,^|^\n");
  EXPECT_EQ(read_file(kGroups), "Choir\nFamily\nwork\n");
  EXPECT_FALSE(file_exists(kAb + ".new"));
}

TEST_F(FilesTest, SaveWithoutGroupsRemovesTheGroupsFile) {
  write_file(kGroups, "Old\n");
  EXPECT_STREQ(addrbook_save(), "SUCCESS");
  EXPECT_FALSE(file_exists(kGroups));
  EXPECT_EQ(read_file(kAb), "");
}

TEST_F(FilesTest, LoadParsesRecordsAndSkipsWhatCannotBeInserted) {
  std::string groups;
  for (int i = 1; i <= 52; ++i) groups += "G" + std::to_string(i) + "\n" + (i == 2 ? "\n" : "");
  write_file(kGroups, groups);
  write_file(kBootup, "0\n");
  write_file(kAb,
             "\n"
             "ann^|^1^|^first\nsecond\n^|^1,51,0,x,2,^|^\n"  // multi-line; 51 and 0 do nothing
             "no separators at all\n"
             "one^|^separator only\n"
             "ANN^|^1^|^duplicate^|^3,^|^\n"                 // skipped with its groups
             "bea^|^2^|^^|^^|^\n"
             "cid^|^3^|^no line end^|^50,");
  testing::internal::CaptureStderr();
  addrbook_load();
  std::string diag = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_addrbook.group_count, 50);
  EXPECT_EQ(g_addrbook.entry_count, 3);
  index_node* ann = addrbook_find_key("ann");
  ASSERT_NE(ann, nullptr);
  EXPECT_EQ(ann->entries->description(), "first\nsecond\n");
  EXPECT_EQ(g_addrbook.groups[0]->name, "G1");
  EXPECT_EQ(g_addrbook.groups[49]->name, "G50");
  auto members = [](int position) {
    std::vector<std::string> keys;
    for (auto* e : g_addrbook.groups[position - 1]->members) keys.emplace_back(e->key());
    return keys;
  };
  EXPECT_EQ(members(1), (std::vector<std::string>{"ann"}));
  EXPECT_EQ(members(2), (std::vector<std::string>{"ann"}));
  EXPECT_TRUE(members(3).empty());
  EXPECT_EQ(members(50), (std::vector<std::string>{"cid"}));
  EXPECT_EQ(addrbook_find_entry(addrbook_find_key("cid"), "3")->description(), "no line end");
  // Plain diagnostics: each group line before and after its line end is cut,
  // and a running record number.
  EXPECT_NE(diag.find("G1\n - 3\nG1 - 2\n"), std::string::npos) << diag;
  EXPECT_NE(diag.find("\n1\n2\n3\n4\n5\n6\n"), std::string::npos) << diag;
  EXPECT_EQ(diag.find("\n7\n"), std::string::npos);
  EXPECT_FALSE(file_exists("/var/run/init_address_book"));
}

TEST_F(FilesTest, OverlongFieldsAreCut) {
  std::string key(60, 'k'), other(60, 'o'), desc(250, 'd');
  write_file(kAb, key + "^|^" + other + "^|^" + desc + "^|^^|^\n");
  addrbook_load();
  ASSERT_EQ(g_addrbook.entry_count, 1);
  address_entry* e = g_addrbook.root.next_sibling->entries.get();
  EXPECT_EQ(e->key(), std::string(51, 'k'));
  EXPECT_EQ(e->other(), std::string(51, 'o'));
  EXPECT_EQ(e->description(), std::string(200, 'd'));
}

struct OrderCase {
  const char* bootup;  // nullptr: no file
  int initial;
  int expect;
};

TEST_F(FilesTest, StartUpOrderFromSortBootup) {
  const std::vector<OrderCase> cases = {
      {nullptr, 1, 0}, {"0\n", 1, 0}, {"1\n", 0, 1}, {"x\n", 0, 0}, {"x\n", 1, 1},
      {"", 1, 1},      {"1", 0, 1},   {"10\n", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bootup ? c.bootup : "(none)");
    if (c.bootup)
      write_file(kBootup, c.bootup);
    else
      std::filesystem::remove(platform::real_path(kBootup));
    g_addrbook.sort_by_number = c.initial;
    write_file("/var/run/init_address_book", "");
    addrbook_load();
    EXPECT_EQ(g_addrbook.sort_by_number, c.expect);
    EXPECT_EQ(read_file(kStatus), c.expect ? "1\n" : "0\n");
    EXPECT_FALSE(file_exists("/var/run/init_address_book"));
  }
}

// The load leaves the saved files in place: a server stopped between a load
// and a save finds the same book at its next start.
TEST_F(FilesTest, RestartWithoutSaveKeepsTheBook) {
  fill_sample();
  Snapshot saved = snapshot();
  ASSERT_STREQ(addrbook_save(), "SUCCESS");
  addrbook_load();
  EXPECT_TRUE(file_exists(kAb));
  EXPECT_TRUE(file_exists(kGroups));
  add("new since the load", "1", "");  // never saved
  addrbook_load();                     // the next start
  EXPECT_EQ(snapshot(), saved);
}

// A save that stops part way leaves its temporary file behind and the old
// files untouched; the load reads the old ones.
TEST_F(FilesTest, InterruptedSaveLeavesTheOldFiles) {
  fill_sample();
  Snapshot saved = snapshot();
  ASSERT_STREQ(addrbook_save(), "SUCCESS");
  const std::string old_book = read_file(kAb);
  write_file(kAb + ".new", "half a rec");
  write_file(kGroups + ".new", "Gr");
  addrbook_load();
  EXPECT_EQ(snapshot(), saved);
  EXPECT_EQ(read_file(kAb), old_book);
  EXPECT_STREQ(addrbook_save(), "SUCCESS");  // the next save replaces them
  EXPECT_EQ(read_file(kAb), old_book);
  EXPECT_FALSE(file_exists(kAb + ".new"));
}

// A save that cannot write one of its files changes none of them.
TEST_F(FilesTest, FailedSaveChangesNothing) {
  for (const std::string& blocked : {kAb, kBootup, kGroups}) {
    SCOPED_TRACE(blocked);
    addrbook_clear();
    g_addrbook.sort_by_number = 0;
    fill_sample();
    ASSERT_STREQ(addrbook_save(), "SUCCESS");
    const std::string book = read_file(kAb), groups = read_file(kGroups);
    add("Dora", "777", "");
    ASSERT_EQ(group_rename("Choir", "Band"), 0);
    g_addrbook.sort_by_number = 1;  // as if re-sorted: sort_bootup would change too
    std::filesystem::create_directories(platform::real_path(blocked + ".new"));
    EXPECT_STREQ(addrbook_save(), "ERROR");
    EXPECT_EQ(read_file(kAb), book);
    EXPECT_EQ(read_file(kGroups), groups);
    EXPECT_EQ(read_file(kBootup), "0\n");
    std::filesystem::remove_all(platform::real_path(blocked + ".new"));
  }
}

TEST_F(FilesTest, ResortBothWays) {
  fill_sample();
  Snapshot before = snapshot();
  ASSERT_STREQ(addrbook_save(), "SUCCESS");
  const std::string saved_book = read_file(kAb);
  write_file(kStatus, "0\n");

  EXPECT_STREQ(addrbook_sort("1"), "SUCCESS");
  EXPECT_EQ(g_addrbook.sort_by_number, 1);
  EXPECT_EQ(read_file(kStatus), "1\n");
  Snapshot after = snapshot();
  after.order = 0;
  // Group order and memberships survive; member order may differ.
  EXPECT_EQ(after, before);
  EXPECT_NE(addrbook_find_key("0301234"), nullptr);  // keyed by number now
  expect_finds_match_a_walk();                        // the index follows the new order
  EXPECT_FALSE(file_exists("/var/AddressBook/Temp_Address_Book"));
  EXPECT_FALSE(file_exists("/var/AddressBook/temp_groups"));
  // The saved files are untouched until a save: a restart now loads them.
  EXPECT_EQ(read_file(kAb), saved_book);
  EXPECT_EQ(read_file(kBootup), "0\n");

  // Listings show the name first; a save writes records that begin with the number.
  char* buf = nullptr;
  size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  EXPECT_EQ(addrbook_find_by_number("12", f), 1);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, len), "Carl^|^12^|^plain^|^\n");
  free(buf);
  ASSERT_STREQ(addrbook_save(), "SUCCESS");
  EXPECT_EQ(read_file(kBootup), "1\n");
  EXPECT_EQ(read_file(kAb).substr(0, 24), "+4917100001^|^Alice Smit");

  EXPECT_STREQ(addrbook_sort("1"), "ERROR");  // already in force
  EXPECT_STREQ(addrbook_sort("0?x=1"), "SUCCESS");
  EXPECT_EQ(g_addrbook.sort_by_number, 0);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(read_file(kStatus), "0\n");
  expect_finds_match_a_walk();

  addrbook_load();  // restart: the last save was in number order
  EXPECT_EQ(g_addrbook.sort_by_number, 1);
  after = snapshot();
  after.order = 0;
  EXPECT_EQ(after, before);
}

TEST_F(FilesTest, ResortRefusals) {
  fill_sample();
  Snapshot before = snapshot();
  write_file(kStatus, "0\n");
  for (const char* value : {"0", "2", "", "01", "1234567?", "?1", " 1"}) {
    EXPECT_STREQ(addrbook_sort(value), "ERROR") << value;
    EXPECT_EQ(read_file(kStatus), "0\n") << value;
    EXPECT_EQ(snapshot(), before) << value;
  }
  // The temporary copy cannot be written: nothing changes.
  std::filesystem::create_directories(platform::real_path("/var/AddressBook/Temp_Address_Book.new"));
  EXPECT_STREQ(addrbook_sort("1"), "ERROR");
  EXPECT_EQ(read_file(kStatus), "0\n");
  EXPECT_EQ(snapshot(), before);
}

// Number order can hold two entries with one number whose names differ only
// in case; name order cannot, so that re-sort would lose one: refused.
TEST_F(FilesTest, ResortThatWouldMergeEntriesIsRefused) {
  g_addrbook.sort_by_number = 1;
  add("Bob", "555", "");
  add("bob", "555", "");
  Snapshot before = snapshot();
  EXPECT_STREQ(addrbook_sort("0"), "ERROR");
  EXPECT_EQ(snapshot(), before);
  ASSERT_EQ(addrbook_delete_entry("bob", "555"), 1);
  EXPECT_STREQ(addrbook_sort("0"), "SUCCESS");
  EXPECT_EQ(g_addrbook.entry_count, 1);
}

// Contacts without a number are keyed by the empty text in number order:
// they can be found, deleted, saved, loaded and re-sorted like any other.
TEST_F(FilesTest, EmptyFieldsSurviveEveryPath) {
  g_addrbook.sort_by_number = 1;
  ASSERT_NE(group_add("G"), nullptr);
  add("Ann", "", "no number yet");
  add("Bob", "", "");
  add("", "555", "no name");
  join("G", "Bob", "");
  EXPECT_EQ(addrbook_add_entry("", "Ann", ""), nullptr);  // the same contact again
  EXPECT_STREQ(result_text, "ERROR:Duplicates exits already");
  ASSERT_NE(addrbook_find_key(""), nullptr);
  Snapshot before = snapshot();
  ASSERT_STREQ(addrbook_save(), "SUCCESS");
  addrbook_load();
  EXPECT_EQ(snapshot(), before);
  EXPECT_STREQ(addrbook_sort("0"), "SUCCESS");
  Snapshot by_name = snapshot();
  by_name.order = 1;
  EXPECT_EQ(by_name, before);
  EXPECT_NE(addrbook_find_key(""), nullptr);  // the contact without a name
  EXPECT_EQ(addrbook_delete_entry("", "555"), 1);
  EXPECT_EQ(addrbook_find_key(""), nullptr);
  EXPECT_STREQ(addrbook_sort("1"), "SUCCESS");
  EXPECT_EQ(addrbook_delete_entry("Bob", ""), 1);
  EXPECT_EQ(group_find("G")->member_count(), 0);
  EXPECT_EQ(g_addrbook.entry_count, 1);
}

}  // namespace
