// The phone-book commands over the real command socket: listing and search
// pages at their boundaries, find by number, the totals, and adding, deleting
// and editing entries as the saved files show them.
#include "tests/integration/command_fixture.h"

namespace msgcore_test {
namespace {

// Sends phone-book commands to a running server and compares each reply and, where a case names
// it, the content of the response file. A test writes an address book with start_with_book, then
// hands expect_cases a list whose order matters, because later cases see what earlier ones
// changed. Expected listings are built from entry_record rows, which carry no groups, and end with
// closing_record, which carries the total. Tests that change the book also compare saved_book with
// book_record rows, where the groups and the field order of the file show.
class PhoneBookCommandTest : public CommandFixture {};

// The leading zero makes text order equal to number order: without it "Contact 10" would sort
// before "Contact 2", and the expected pages would not match.
std::string two_digits(int i) { return (i < 10 ? "0" : "") + std::to_string(i); }

// Fifteen contacts "Contact 01" .. "Contact 15" with numbers 1001 .. 1015.
std::string fifteen_contacts() {
  std::string records;
  // Contact 02 alone gets a description, one with a line break, so pages that include it also show
  // how such a text is listed.
  for (int i = 1; i <= 15; ++i)
    records += book_record("Contact " + two_digits(i), std::to_string(1000 + i), i == 2 ? "two\nlines" : "");
  return records;
}
// Both ends are included, and names, numbers and the description of contact 2 must stay the same
// as in fifteen_contacts. For example, (11, 15) gives five rows.
std::string contact_records(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i)
    out += entry_record("Contact " + two_digits(i), std::to_string(1000 + i), i == 2 ? "two\nlines" : "");
  return out;
}

TEST_F(PhoneBookCommandTest, ListingPagesAtTheirBoundaries) {
  start_with_book(fifteen_contacts());
  // Old content makes the first case meaningful: the file can be found empty only if the server
  // emptied it for a command it then refused.
  box_.write_file("/var/run/RESPONSE_FILE", "left from before");
  // A page holds at most ten rows and starts count from 1, with 0 treated as 1. Start 6 gives rows
  // 6 to 15, a full page, start 11 the remaining five, and start 16 none. The closing record still
  // says 15, the size of the book and not of the page.
  expect_cases({
      // A start without its separator is no field: the file is emptied all the same.
      {"get-sms phone_book 1", "Invalid String to Parse", ""},
      {"get-sms phone_book 1^|^", "/var/run/RESPONSE_FILE", contact_records(1, 10) + closing_record(15)},
      {"get-sms phone_book 0^|^", "/var/run/RESPONSE_FILE", contact_records(1, 10) + closing_record(15)},
      {"get-sms phone_book 11^|^", "/var/run/RESPONSE_FILE", contact_records(11, 15) + closing_record(15)},
      {"get-sms phone_book 15^|^", "/var/run/RESPONSE_FILE", contact_records(15, 15) + closing_record(15)},
      {"get-sms phone_book 16^|^", "/var/run/RESPONSE_FILE", closing_record(15)},
      {"get-sms phone_book 6^|^", "/var/run/RESPONSE_FILE", contact_records(6, 15) + closing_record(15)},
      // A start so large that its page would end beyond any int: an empty page.
      {"get-sms phone_book 99999999999^|^", "/var/run/RESPONSE_FILE", closing_record(15)},
      // A command that writes no listing leaves the file empty.
      {"get-sms nosuch 1^|^", "ERROR", ""},
  });
}

// 23 Smiths in three spellings of letter case, among other names.
std::string smith_name(int i) {
  // The remainder picks the spelling: 1 gives "smith 01", 2 gives "Smith 02" and 3 gives "SMITH
  // 03". Neighbours therefore differ in case while their digits still fix the order.
  std::string n = "Smith " + two_digits(i);
  if (i % 3 == 0) return "SMITH " + two_digits(i);
  if (i % 3 == 1) return "smith " + two_digits(i);
  return n;
}

TEST_F(PhoneBookCommandTest, SearchPagesReportTheTotalOfTheFirstPage) {
  // Sam Jones shares the first letter with the Smiths and sorts before them, so a search for "S"
  // finds 1 + 23 = 24 entries. Bob and Zed must stay out of it.
  std::string records = book_record("Bob Brown", "1") + book_record("Sam Jones", "2") + book_record("Zed", "3");
  for (int i = 1; i <= 23; ++i) records += book_record(smith_name(i), std::to_string(500 + i));
  start_with_book(records);
  // Rows are expected in the order of the digits whatever the spelling, which holds only if the
  // server sorts without regard to letter case.
  auto smiths = [](int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i) out += entry_record(smith_name(i), std::to_string(500 + i));
    return out;
  };
  // The total counts all matches, not the rows shown: start 21 lists three Smiths and still
  // reports 23. "smith 2" matches 20 to 23 and not 02, because the key must match from its
  // beginning. The page for "S" is Sam Jones plus nine Smiths, ten rows in all.
  expect_cases({
      {"get-sms phone_book sMiTh^|^1^|^", "/var/run/RESPONSE_FILE", smiths(1, 10) + closing_record(23)},
      {"get-sms phone_book sMiTh^|^11^|^", "/var/run/RESPONSE_FILE", smiths(11, 20) + closing_record(23)},
      {"get-sms phone_book SMITH^|^21^|^", "/var/run/RESPONSE_FILE", smiths(21, 23) + closing_record(23)},
      {"get-sms phone_book smith^|^31^|^", "/var/run/RESPONSE_FILE", closing_record(23)},
      {"get-sms phone_book smith^|^99999999999^|^", "/var/run/RESPONSE_FILE", closing_record(23)},
      {"get-sms phone_book smith 2^|^0^|^", "/var/run/RESPONSE_FILE", smiths(20, 23) + closing_record(4)},
      {"get-sms phone_book S^|^1^|^", "/var/run/RESPONSE_FILE",
       entry_record("Sam Jones", "2") + smiths(1, 9) + closing_record(24)},
      // Keys share the first character, none the whole text.
      {"get-sms phone_book Smz^|^1^|^", "ERROR:Search is Unsuccesful.", ""},
      // No key even shares the first character, or nothing to search for.
      {"get-sms phone_book q^|^1^|^", "ERROR", ""},
      {"get-sms phone_book ^|^1^|^", "ERROR", ""},
      {"get-sms phone_book Zed^|^1^|^", "/var/run/RESPONSE_FILE", entry_record("Zed", "3") + closing_record(1)},
  });
}

TEST_F(PhoneBookCommandTest, FindByNumberAndTheTotals) {
  // Ann and Cid share a number, so one lookup has to return two rows.
  start_with_book(book_record("Ann", "+4911", "desk") + book_record("Ben", "+4922") + book_record("Cid", "+4911"),
                  {"Friends", "Work"});
  // A lookup by number needs the whole number: "+49" begins all three and still gives an error.
  // Its rows come without a closing record, unlike those of a listing. The separator after the
  // last field is required here too.
  expect_cases({
      {"get-sms phone_number +4911^|^", "/var/run/RESPONSE_FILE", "Ann^|^+4911^|^desk^|^\nCid^|^+4911^|^^|^\n"},
      {"get-sms phone_number +49^|^", "ERROR"},
      {"get-sms phone_number +4911", "Invalid String to Parse"},
      {"get-sms total-entries phone_book^|^", "3"},
      {"get-sms total-entries groups^|^", "2"},
      {"get-sms total-entries trigger^|^ctrl_data^|^", "5"},
      {"get-sms total-entries trigger^|^bogus^|^", "ERROR"},
      {"get-sms total-entries contacts^|^", "ERROR"},
      {"get-sms total-entries phone_book", "ERROR"},
  });
}

TEST_F(PhoneBookCommandTest, AddDeleteAndEditAreSeenInTheFilesAfterASave) {
  // The last field of a record lists groups by their position in the group list, counted from 1:
  // "1," is Friends and "1,2," is Friends and Work.
  start_with_book(book_record("Alice", "111", "", "1,") + book_record("Bob", "222", "old", "1,2,"),
                  {"Friends", "Work"});
  // One character over the limit of 49, used for both names and numbers; the description of 200
  // characters is likewise one over its limit.
  const std::string fifty(50, 'n');
  // The totals follow the steps: two entries, plus Carol and Dave makes 4, and deleting Dave
  // leaves 3. "carol" counts as a duplicate although its case and description differ. Alice cannot
  // become Robert 222, because the edit just before gave that name and number to Bob's entry.
  expect_cases({
      {"add-sms phone_book Carol^|^333^|^desk^|^Work^|^", "SUCCESS"},
      {"add-sms phone_book carol^|^333^|^again^|^", "ERROR:Duplicates exits already"},
      // The entry is added; the unknown group named last gives the reply.
      {"add-sms phone_book Dave^|^444^|^^|^Nogroup^|^", "ERROR:Group name doesnot exist"},
      {"add-sms phone_book Eve^|^555^|^", "Invalid String to Parse"},
      {"add-sms phone_book " + fifty + "^|^1^|^^|^", "ERROR:Name is longer than 49 characters"},
      {"add-sms phone_book Fay^|^" + fifty + "^|^^|^", "ERROR:Number is longer than 49 characters"},
      {"add-sms phone_book Fay^|^1^|^" + std::string(200, 'd') + "^|^", "ERROR:Description is longer than 199 characters"},
      {"get-sms total-entries phone_book^|^", "4"},
      {"del-sms phone_book Dave^|^444^|^", "SUCCESS"},
      // The first pair fails: the command stops there and Alice stays.
      {"del-sms phone_book Nobody^|^1^|^Alice^|^111^|^", "ERROR:Element Not Found"},
      {"del-sms phone_book Alice^|^", "Invalid String to Parse"},
      {"edit-sms phone_book Bob^|^222^|^Robert^|^222^|^renamed^|^", "SUCCESS"},
      {"edit-sms phone_book Alice^|^111^|^Alice^|^111^|^new desc^|^", "SUCCESS"},
      {"edit-sms phone_book Alice^|^111^|^Robert^|^222^|^x^|^", "ERROR:Edit Failed"},
      {"edit-sms phone_book Nobody^|^1^|^Nobody^|^1^|^x^|^", "ERROR:Edit Failed"},
      {"edit-sms phone_book Alice^|^111^|^Al^|^", "ERROR"},
      {"edit-sms phone_book Alice^|^111^|^" + fifty + "^|^111^|^^|^", "ERROR:Name is longer than 49 characters"},
      {"get-sms total-entries phone_book^|^", "3"},
      {"get-sms phone_book 1^|^", "/var/run/RESPONSE_FILE",
       entry_record("Alice", "111", "new desc") + entry_record("Carol", "333", "desk") +
           entry_record("Robert", "222", "renamed") + closing_record(3)},
  });
  // An edit names no groups, so Alice keeps "1," and Robert keeps Bob's "1,2,". Carol has "2,"
  // from the group Work named in her add. Robert now stands after Carol, where Bob stood before
  // her.
  EXPECT_EQ(saved_book(), book_record("Alice", "111", "new desc", "1,") + book_record("Carol", "333", "desk", "2,") +
                              book_record("Robert", "222", "renamed", "1,2,"));
  // The unknown group named in Dave's add was not created by it.
  EXPECT_EQ(saved_groups(), "Friends\nWork\n");
}

TEST_F(PhoneBookCommandTest, ListingsFollowAnImportedFile) {
  start_with_book(book_record("Mia", "5"));
  // Listing once before the import makes sure that the second listing shows the changed book and
  // not a repeat of this page.
  expect_cases({{"get-sms phone_book 1^|^", "/var/run/RESPONSE_FILE", entry_record("Mia", "5") + closing_record(1)}});
  box_.write_file("/var/run/csv_frmt.dat", "1\n2\n4\n3\n");
  // The first two columns are joined with a space to "Ada Byron", and the 7 in the last column
  // becomes the number. The header row makes no entry and Mia stays, so the total is 2.
  box_.write_file("/var/run/AddressBook.csv", "Firstname,Lastname,Description,Phone-Number\r\nAda,Byron,,7\r\n");
  expect_cases({
      {"CSVFILE", ""},
      {"get-sms phone_book 1^|^", "/var/run/RESPONSE_FILE",
       entry_record("Ada Byron", "7") + entry_record("Mia", "5") + closing_record(2)},
  });
}

TEST_F(PhoneBookCommandTest, ARenamedEntryKeepsItsGroupsInMemberOrder) {
  start_with_book(book_record("Amy", "1", "", "1,") + book_record("Kim", "2", "", "1,") + book_record("Tom", "3", "", "1,"),
                  {"Team"});
  // Renaming Amy to Zoe moves the entry from first to last. The group must list it in its new
  // place, once, and not at Amy's old position.
  expect_cases({
      {"edit-sms phone_book Amy^|^1^|^Zoe^|^9^|^^|^", "SUCCESS"},
      {"get-sms group Team^|^1^|^", "/var/run/RESPONSE_FILE",
       entry_record("Kim", "2") + entry_record("Tom", "3") + entry_record("Zoe", "9") + closing_record(3)},
  });
}

TEST_F(PhoneBookCommandTest, AFullBookRefusesAnAddButAllowsAnEdit) {
  std::string records;
  // Starting at 100000 gives all names six digits, so text order is number order and "Person
  // 119999", number 19999, is the last of the 20000.
  for (int i = 0; i < 20000; ++i) records += book_record("Person " + std::to_string(100000 + i), std::to_string(i));
  start_with_book(records);
  // An edit replaces an entry and needs no free place, so it works at the limit where an add
  // fails. "Renamed" sorts after "Person", which moves the first entry to position 20000; start
  // 19999 therefore shows exactly two rows.
  expect_cases({
      {"add-sms phone_book New^|^1^|^^|^", "ERROR:Maximum of 20,000 entries in Address Book has reached"},
      {"edit-sms phone_book Person 100000^|^0^|^Renamed^|^0^|^^|^", "SUCCESS"},
      {"get-sms total-entries phone_book^|^", "20000"},
      {"get-sms phone_book 19999^|^", "/var/run/RESPONSE_FILE",
       entry_record("Person 119999", "19999") + entry_record("Renamed", "0") + closing_record(20000)},
  });
}

TEST_F(PhoneBookCommandTest, NumberOrderListsNameFirstAndSavesNumberFirst) {
  // The third argument selects number order. Saved rows then begin with the number, so the first
  // argument of book_record is the number here.
  start_with_book(book_record("+300", "Cy") + book_record("+100", "Al"), {}, "1\n");
  // Commands and listings keep the name first in this order as well; just the sorting and the
  // search key change. "+2" is therefore matched against numbers and finds Bo at +200.
  expect_cases({
      {"add-sms phone_book Bo^|^+200^|^mid^|^", "SUCCESS"},
      {"get-sms phone_book 1^|^", "/var/run/RESPONSE_FILE",
       entry_record("Al", "+100") + entry_record("Bo", "+200", "mid") + entry_record("Cy", "+300") + closing_record(3)},
      {"get-sms phone_book +2^|^1^|^", "/var/run/RESPONSE_FILE", entry_record("Bo", "+200", "mid") + closing_record(1)},
      {"del-sms phone_book Cy^|^+300^|^", "SUCCESS"},
  });
  EXPECT_EQ(saved_book(), book_record("+100", "Al") + book_record("+200", "Bo", "mid"));
}

TEST_F(PhoneBookCommandTest, NumberOrderSearchIgnoresLetterCaseAfterTheFirstCharacter) {
  // Di's number has the same digits and letters but begins with 0 instead of +, so it must not
  // turn up in a search for "+49".
  start_with_book(book_record("+49ABC1", "Al") + book_record("+49abc2", "Bo") + book_record("+49xyz", "Cy") +
                      book_record("049abc", "Di"),
                  {}, "1\n");
  const std::string both = entry_record("Al", "+49ABC1") + entry_record("Bo", "+49abc2");
  // The two failures differ: "+49q" shares its first character with some numbers and gets the
  // search message, while no number begins with "1", which gives the plain error. Start 2 skips Al
  // but still reports both matches.
  expect_cases({
      {"get-sms phone_book +49aBc^|^1^|^", "/var/run/RESPONSE_FILE", both + closing_record(2)},
      {"get-sms phone_book +49AB^|^0^|^", "/var/run/RESPONSE_FILE", both + closing_record(2)},
      {"get-sms phone_book +49aBc^|^2^|^", "/var/run/RESPONSE_FILE", entry_record("Bo", "+49abc2") + closing_record(2)},
      {"get-sms phone_book +49X^|^1^|^", "/var/run/RESPONSE_FILE", entry_record("Cy", "+49xyz") + closing_record(1)},
      {"get-sms phone_book +49q^|^1^|^", "ERROR:Search is Unsuccesful.", ""},
      {"get-sms phone_book 1^|^1^|^", "ERROR", ""},  // the first character is compared exactly
  });
}

TEST_F(PhoneBookCommandTest, FieldsTheFilesCannotCarryAreRefusedAndNothingChanges) {
  start_with_book(book_record("Ann", "1", "desk"));
  // The rule covers name and number, in adds as well as edits; a description may hold a line
  // break, as contact 02 of the listing tests does.
  expect_cases({
      {"add-sms phone_book A\nB^|^2^|^^|^", "ERROR:Name may not contain a line break"},
      {"add-sms phone_book Bea^|^2\n^|^^|^", "ERROR:Number may not contain a line break"},
      {"edit-sms phone_book Ann^|^1^|^An\nn^|^1^|^^|^", "ERROR:Name may not contain a line break"},
      {"edit-sms phone_book Ann^|^1^|^Ann^|^9\n^|^x^|^", "ERROR:Number may not contain a line break"},
      {"get-sms total-entries phone_book^|^", "1"},
  });
  // The description is still "desk", so the refused edits did not store their other fields either.
  EXPECT_EQ(saved_book(), book_record("Ann", "1", "desk"));
}

TEST_F(PhoneBookCommandTest, SortAndSave) {
  start_with_book(book_record("Al", "+100"));
  // Asking for the order in force is an error, so the book must have started in order 0, by name.
  expect_cases({
      {"sort-address-book order 0^|^", "ERROR"},  // already in force
      {"sort-address-book order", "Invalid String to Parse"},
      {"sort-address-book order 1^|^", "SUCCESS"},
      {"get-sms phone_book 1^|^", "/var/run/RESPONSE_FILE", entry_record("Al", "+100") + closing_record(1)},
  });
  // The change of order also rewrites the saved row with its number first, to agree with the order
  // recorded in sort_bootup.
  EXPECT_EQ(saved_book(), book_record("+100", "Al"));
  EXPECT_EQ(box_.read_file("/var/AddressBook/sort_bootup"), "1\n");
}

}  // namespace
}  // namespace msgcore_test
