// The group commands over the real command socket: the group list and the
// member listing page by page, creating, filling, emptying, deleting and
// renaming groups, as the replies, the response file and the saved files show.
#include "tests/integration/command_fixture.h"

namespace msgcore_test {
namespace {

// Each test seeds a book and its groups through start_with_book, then sends a table of commands. A
// row gives the command, the expected reply and, where present, the expected content of the
// response file. Rows run in order against one server, so a later row sees what earlier ones
// changed, and moving a row can break those below it.
class GroupCommandTest : public CommandFixture {};

// Pads to two digits so that name order is also number order: 2 gives G02, which sorts before G10.
// This holds up to 99.
std::string group_name(int i) { return std::string("G") + (i < 10 ? "0" : "") + std::to_string(i); }
// Both ends are included, so group_lines(21, 23) gives three lines; the closing MAX_ELEMENTS line
// is left to the caller.
std::string group_lines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += group_name(i) + "\n";
  return out;
}

TEST_F(GroupCommandTest, GroupListPages) {
  start_with_book("");
  harness::UdpPeer peer(box_);
  // Counting down makes the insertion order the reverse of the expected one, so a list kept in
  // arrival order would fail.
  for (int i = 23; i >= 1; --i) {  // added in any order, listed in name order
    std::string reply;
    ASSERT_TRUE(exchange(peer, "add-sms groups " + group_name(i) + "^|^", &reply));
    ASSERT_EQ(reply, "SUCCESS") << i;
  }
  // The number in the command is the first entry wanted, not a page number, and a page stops at
  // the next multiple of ten: 15 gives G15 to G20, not ten names. With no number the first page
  // comes back. Past the end only the count is left, and it is the full 23 on each page.
  expect_cases({
      {"get-sms groups 1^|^", "/var/run/RESPONSE_FILE", group_lines(1, 10) + "MAX_ELEMENTS=23\n"},
      {"get-sms groups ", "/var/run/RESPONSE_FILE", group_lines(1, 10) + "MAX_ELEMENTS=23\n"},
      {"get-sms groups 11^|^", "/var/run/RESPONSE_FILE", group_lines(11, 20) + "MAX_ELEMENTS=23\n"},
      {"get-sms groups 15^|^", "/var/run/RESPONSE_FILE", group_lines(15, 20) + "MAX_ELEMENTS=23\n"},
      {"get-sms groups 21^|^", "/var/run/RESPONSE_FILE", group_lines(21, 23) + "MAX_ELEMENTS=23\n"},
      {"get-sms groups 31^|^", "/var/run/RESPONSE_FILE", "MAX_ELEMENTS=23\n"},
      {"get-sms groups 99999999999^|^", "/var/run/RESPONSE_FILE", "MAX_ELEMENTS=23\n"},  // no page end overflows
      {"get-sms total-entries groups^|^", "23"},
  });
}

TEST_F(GroupCommandTest, MemberListingPagesInBothForms) {
  std::string records;
  // The last field holds the group numbers, counted from 1 in the order of the seeded group list,
  // so "1," puts these twelve in Team. Outsider has no such field and must appear in neither the
  // pages nor the count of 12.
  for (int i = 1; i <= 12; ++i) records += book_record("M" + group_name(i), std::to_string(i), "", "1,");
  start_with_book(records + book_record("Outsider", "99"), {"Team"});
  auto members = [](int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i) out += entry_record("M" + group_name(i), std::to_string(i));
    return out;
  };
  // The closing record carries the size of the whole group, even on a page without members. Group
  // names match without regard to case. An unknown group is answered SUCCESS with a zero count,
  // unlike a known group, whose reply is the path of the response file; a missing start is refused
  // and leaves that file empty.
  expect_cases({
      {"get-sms group Team^|^1^|^", "/var/run/RESPONSE_FILE", members(1, 10) + closing_record(12)},
      {"get-sms group team^|^11^|^", "/var/run/RESPONSE_FILE", members(11, 12) + closing_record(12)},
      {"get-sms group Team^|^21^|^", "/var/run/RESPONSE_FILE", closing_record(12)},
      {"get-sms group Team^|^99999999999^|^", "/var/run/RESPONSE_FILE", closing_record(12)},
      // The three-field form lists the same members and the same count.
      {"get-sms group Team^|^unused^|^1^|^", "/var/run/RESPONSE_FILE", members(1, 10) + closing_record(12)},
      {"get-sms group Team^|^unused^|^11^|^", "/var/run/RESPONSE_FILE", members(11, 12) + closing_record(12)},
      // A start of 0 is taken as it is: members 1 to 9.
      {"get-sms group Team^|^0^|^", "/var/run/RESPONSE_FILE", members(1, 9) + closing_record(12)},
      {"get-sms group Nobody^|^1^|^", "SUCCESS", closing_record(0)},
      {"get-sms group Nobody^|^x^|^1^|^", "SUCCESS", closing_record(0)},
      {"get-sms group Team^|^", "Invalid String to Parse", ""},
  });
}

TEST_F(GroupCommandTest, CreatingFillingAndEmptyingGroups) {
  // Ben is in the book twice, so only name and number together tell which entry a command means.
  start_with_book(book_record("Ann", "1") + book_record("Ben", "2") + book_record("Ben", "3") + book_record("Cat", "4"),
                  {"Alpha", "gamma"});
  // An error reply does not mean that nothing changed. Delta is refused with "Key Not Found" yet
  // appears in the group list. The command that fails at Ben 9 has already put Ann into Alpha and
  // never reaches Cat, hence the three members Ann, Ben 2 and Ben 3. The name of 50 characters is
  // one over the limit, and [null] in place of a contact fills Everyone with the whole book.
  expect_cases({
      {"add-sms groups Beta^|^Cat^|^4^|^Ann^|^1^|^", "SUCCESS"},
      {"add-sms groups ALPHA^|^", "ERROR:Group Already exists with the name"},
      {"add-sms groups Everyone^|^[null]^|^", "SUCCESS"},
      {"add-sms groups " + std::string(50, 'g') + "^|^", "ERROR:Group name is longer than 49 characters"},
      {"add-sms groups Two\nLines^|^", "ERROR:Group name may not contain a line break"},
      {"edit-sms groups Alpha^|^Al\npha^|^", "ERROR:Group name may not contain a line break"},
      // A pair whose name is unknown is passed over.
      {"add-sms groups Delta^|^Nobody^|^7^|^", "ERROR:Key Not Found"},
      {"add-sms groups ", "Invalid String to Parse"},
      {"get-sms groups 1^|^", "/var/run/RESPONSE_FILE", "Alpha\nBeta\nDelta\nEveryone\ngamma\nMAX_ELEMENTS=5\n"},
      {"get-sms group Beta^|^1^|^", "/var/run/RESPONSE_FILE",
       entry_record("Ann", "1") + entry_record("Cat", "4") + closing_record(2)},
      {"get-sms group Everyone^|^1^|^", "/var/run/RESPONSE_FILE",
       entry_record("Ann", "1") + entry_record("Ben", "2") + entry_record("Ben", "3") + entry_record("Cat", "4") +
           closing_record(4)},
      {"add-sms group Alpha^|^Ben^|^3^|^Nobody^|^5^|^Ben^|^2^|^", "SUCCESS"},
      {"add-sms group Alpha^|^Ben^|^3^|^", "ERROR:Contact is already in  the group"},
      // A known name with a number it does not have ends the command.
      {"add-sms group Alpha^|^Ann^|^1^|^Ben^|^9^|^Cat^|^4^|^", "ERROR"},
      {"add-sms group Nowhere^|^Ann^|^1^|^", "ERROR:Search is Insucessfull"},
      {"get-sms group Alpha^|^1^|^", "/var/run/RESPONSE_FILE",
       entry_record("Ann", "1") + entry_record("Ben", "2") + entry_record("Ben", "3") + closing_record(3)},
      {"del-sms group Alpha^|^Ben^|^2^|^Nobody^|^1^|^", "SUCCESS"},
      {"del-sms group Nowhere^|^Ben^|^2^|^", "ERROR:Search is Insucessfull"},
      {"del-sms group ", "ERROR"},
      {"get-sms group Alpha^|^1^|^", "/var/run/RESPONSE_FILE",
       entry_record("Ann", "1") + entry_record("Ben", "3") + closing_record(2)},
  });
}

TEST_F(GroupCommandTest, DeletingAndRenamingGroupsAsTheSavedFilesShowThem) {
  // Ann is in all three groups, Ben only in Sport, the second.
  start_with_book(book_record("Ann", "1", "", "1,2,3,") + book_record("Ben", "2", "", "2,"), {"Friends", "Sport", "Work"});
  // A new name that differs from the old one only in case counts as taken. Renaming Friends to Zoo
  // moves it from the front of the list to the end, and the delete then matches "work" to Work and
  // passes over Nowhere without failing.
  expect_cases({
      {"edit-sms groups Friends^|^friends^|^", "ERROR:Group Already exists with the name"},
      {"edit-sms groups Friends^|^Zoo^|^", "SUCCESS"},
      {"edit-sms groups Nowhere^|^Else^|^", "ERROR:Group Doesnot Exist"},
      {"edit-sms groups Zoo^|^", "ERROR"},
      {"get-sms groups 1^|^", "/var/run/RESPONSE_FILE", "Sport\nWork\nZoo\nMAX_ELEMENTS=3\n"},
      {"del-sms groups Sport^|^work^|^Nowhere^|^", "SUCCESS"},
      {"get-sms total-entries groups^|^", "1"},
  });
  // Zoo is the only group left and so number 1: Ann's "1,2,3," shrinks to "1,", and Ben, whose one
  // group is gone, is saved with none.
  EXPECT_EQ(saved_book(), book_record("Ann", "1", "", "1,") + book_record("Ben", "2"));
  EXPECT_EQ(saved_groups(), "Zoo\n");
}

TEST_F(GroupCommandTest, TheFiftyFirstGroupIsRefusedWithAReason) {
  std::vector<std::string> groups;
  // Fills the list exactly to its limit of 50, so the first add is already one too many.
  for (int i = 1; i <= 50; ++i) groups.push_back(group_name(i));
  start_with_book("", groups);
  expect_cases({
      {"add-sms groups Extra^|^", "ERROR:Maximum of 50 groups has reached"},
      {"edit-sms groups G01^|^Renamed^|^", "SUCCESS"},  // a full list can still rename
      {"get-sms total-entries groups^|^", "50"},
  });
}

TEST_F(GroupCommandTest, DeletingAnEntryRemovesItFromItsGroups) {
  // Ann is in both groups and Ben only in A, so deleting Ann must leave one member in A and none
  // in B. B itself stays: its listing is answered with the response file's path, not with the
  // SUCCESS an unknown group gets.
  start_with_book(book_record("Ann", "1", "", "1,2,") + book_record("Ben", "2", "", "1,"), {"A", "B"});
  expect_cases({
      {"del-sms phone_book Ann^|^1^|^", "SUCCESS"},
      {"get-sms group A^|^1^|^", "/var/run/RESPONSE_FILE", entry_record("Ben", "2") + closing_record(1)},
      {"get-sms group B^|^1^|^", "/var/run/RESPONSE_FILE", closing_record(0)},
  });
}

}  // namespace
}  // namespace msgcore_test
