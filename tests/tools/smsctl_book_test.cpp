// smsctl's address-book, trigger and settings commands against a running
// sandboxed gateway: each step of a table is one smsctl run, in order, with
// its exit status and a piece of what it must print.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

// One row of a command table, filled by position as args, status, out, err. Rows are not
// independent: each sees the address book, groups and files as the rows above it left them, so
// moving or removing one changes what later rows must expect.
struct Step {
  // Leaves out the program path, which smsctl() puts in front.
  std::vector<std::string> args;
  int status;
  const char* out;  // a piece of standard output ("" checks nothing)
  const char* err;  // a piece of standard error ("" means it must be empty)
};

// GoogleTest builds a new fixture object for each TEST_F, so every test begins with its own
// sandbox, simulator and msgcore. State carries over between the steps of one test, never between
// tests.
class SmsctlBook : public ::testing::Test {
 protected:
  // A fatal failure in here keeps the test body from running, so no table is tried against a
  // server that did not come up.
  void SetUp() override {
    harness::start_standins(box_);
    box_.start({"/bin/msgcore"}, "msgcore");
    // Starting the process does not mean that it answers yet, so a real request for the phone
    // book's total is repeated for up to 30 seconds until it exits with 0. This shows only that
    // address-book requests work; the test that sends messages waits for readiness separately.
    ASSERT_TRUE(harness::Sandbox::wait_for(
        [&] { return smsctl({"--timeout", "1", "cmd", "get-sms", "total-entries", "phone_book^|^"}).status == 0; }, 30))
        << box_.log_of("msgcore");
  }

  // Takes args by value, so putting the program path in front changes a copy and the caller's Step
  // stays as written. The timeout here limits the whole run in the harness and is separate from
  // any --timeout among the arguments, which smsctl itself reads.
  harness::Captured smsctl(std::vector<std::string> args, double timeout = 30) {
    args.insert(args.begin(), "/bin/smsctl");
    return box_.run(args, timeout);
  }

  // Runs the rows in order and stops at the first wrong exit status, since later rows build on it.
  // That ASSERT returns from this function only: the calling test goes on with whatever follows
  // its run_steps call, so one broken step can bring further failures after it. A wrong piece of
  // output is recorded and the table continues.
  void run_steps(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      // All rows share the same assertion lines, so the trace is what tells which command failed.
      SCOPED_TRACE(::testing::PrintToString(s.args));
      harness::Captured r = smsctl(s.args);
      ASSERT_EQ(r.status, s.status) << r.out << r.err;
      // Searching for "" succeeds at position 0, which is why an empty out checks nothing.
      EXPECT_NE(r.out.find(s.out), std::string::npos) << r.out;
      // Unlike out, an empty err is compared exactly: a command that does its work but also prints
      // a warning fails here.
      if (*s.err == '\0') EXPECT_EQ(r.err, "");
      else EXPECT_NE(r.err.find(s.err), std::string::npos) << r.err;
    }
  }

  // Must stay declared before sim_, which is constructed from it. Members are destroyed in reverse
  // order, so the simulator goes while its sandbox still exists.
  harness::Sandbox box_;
  harness::Simulator sim_{box_};
};

// Follows two contacts from adding to deletion. Names compare without regard to case, so "ann"
// with Ann's number is a duplicate. Refused commands are followed by a check that nothing changed:
// after the unknown group, 777 cannot be found, and after the failed edit both contacts are still
// there to be deleted. The two sorts at the end run on an empty book, where the first is accepted
// and the same one again is refused.
TEST_F(SmsctlBook, Contacts) {
  run_steps({
      {{"contacts", "add", "Ann", "5551234", "--description", "first"}, 0, "added Ann 5551234", ""},
      {{"contacts", "add", "Bob Lee", "+4915550001"}, 0, "added Bob Lee +4915550001", ""},
      {{"contacts", "add", "ann", "5551234"}, 1, "", "refused by the server: ERROR:Duplicates exits already"},
      {{"contacts", "list"}, 0, "Ann                      5551234              first\n", ""},
      {{"contacts", "list"}, 0, "contacts 1-2 of 2\n", ""},
      {{"contacts", "list", "--json"}, 0,
       "{\"start\":1,\"total\":2,\"contacts\":[{\"name\":\"Ann\",\"number\":\"5551234\",\"description\":\"first\"},"
       "{\"name\":\"Bob Lee\",\"number\":\"+4915550001\",\"description\":\"\"}]}",
       ""},
      {{"contacts", "search", "bo"}, 0, "Bob Lee", ""},
      {{"contacts", "search", "ax"}, 1, "", "no contact begins with 'ax' (the server: ERROR:Search is Unsuccesful.)"},
      {{"contacts", "find", "+4915550001"}, 0, "Bob Lee", ""},
      {{"contacts", "find", "999"}, 1, "", "no contact has the number 999"},
      {{"contacts", "add", "Cat", "777", "--group", "nobody"}, 1, "", "no group 'nobody'; nothing added"},
      {{"contacts", "find", "777"}, 1, "", "no contact has the number 777"},
      // the description stays when only the number changes
      {{"contacts", "edit", "Ann", "5551234", "--number", "5559999"}, 0, "changed Ann 5551234", ""},
      {{"contacts", "find", "5559999", "--json"}, 0, "\"description\":\"first\"", ""},
      {{"contacts", "edit", "Ann", "5551234", "--name", "Anna"}, 1, "",
       "no contact 'Ann' with the number 5551234; nothing changed"},
      {{"contacts", "edit", "Ann", "5559999", "--number", "+4915550001", "--name", "Bob Lee"}, 1, "",
       "refused by the server: ERROR:Edit Failed"},
      {{"contacts", "rm", "Ann", "5559999", "Bob Lee", "+4915550001"}, 0, "deleted 2 contacts", ""},
      {{"contacts", "rm", "Ann", "5559999"}, 1, "", "no contact 'Ann' with the number 5559999; nothing deleted"},
      {{"contacts", "list", "--json"}, 0, "\"total\":0,\"contacts\":[]", ""},
      {{"contacts", "sort", "number"}, 0, "sorted by number", ""},
      {{"contacts", "sort", "number"}, 1, "", "refused by the server: ERROR"},
      {{"contacts", "save"}, 0, "the address book is saved", ""},
  });
}

// Twelve contacts are enough to fill one page of ten and leave a second page of two.
TEST_F(SmsctlBook, ContactPagesOfTen) {
  for (int i = 1; i <= 12; ++i) {
    char name[16], number[16];
    // The two-digit padding makes alphabetical order equal to numeric order, so P10 closes the
    // first page and P11 opens the second. Without it P10 would sort before P2. The numbers run
    // from 5550001 to 5550012.
    std::snprintf(name, sizeof name, "P%02d", i);
    std::snprintf(number, sizeof number, "55500%02d", i);
    // Stops at the first failed add, because every total below counts on exactly twelve contacts.
    ASSERT_EQ(smsctl({"contacts", "add", name, number}).status, 0);
  }
  // The search for "p1" finds P10, P11 and P12 but not P01, since it matches the beginning of the
  // name; hence 1-3 of 3. A start past the end, 20 of 12, is reported on standard output with
  // status 0 and is not an error. The blanks before each line end are column padding in front of
  // an empty description.
  run_steps({
      {{"contacts", "list"}, 0, "P10                      5550010              \ncontacts 1-10 of 12\n", ""},
      {{"contacts", "list", "--start", "11"}, 0, "P11                      5550011              \nP12", ""},
      {{"contacts", "list", "--start", "11"}, 0, "contacts 11-12 of 12\n", ""},
      {{"contacts", "list", "--all"}, 0, "P12                      5550012              \ncontacts 1-12 of 12\n", ""},
      {{"contacts", "search", "p1", "--all"}, 0, "P12                      5550012              \ncontacts 1-3 of 3\n", ""},
      {{"contacts", "list", "--start", "20"}, 0, "no contact at position 20; 12 in all", ""},
  });
}

// Group commands name a contact by name and number together, so both contacts have to exist first.
TEST_F(SmsctlBook, Groups) {
  ASSERT_EQ(smsctl({"contacts", "add", "Ann", "5551234"}).status, 0);
  ASSERT_EQ(smsctl({"contacts", "add", "Cat", "777"}).status, 0);
  // Commands that name something missing change nothing at all. Removing "crew" together with
  // "nothere" fails as a whole, and the next step can report 2 deleted groups only because crew
  // survived it. Asking for the members of a missing group gets SUCCESS from the server, yet
  // smsctl must still exit with 1. Group names also ignore case: STAFF collides with staff.
  run_steps({
      {{"groups", "add", "staff", "Ann", "5551234"}, 0, "created group staff with 1 contact", ""},
      {{"groups", "add", "everyone", "--everyone"}, 0, "created group everyone with every contact", ""},
      {{"groups", "add", "STAFF"}, 1, "", "refused by the server: ERROR:Group Already exists with the name"},
      {{"groups", "add", "late", "Dan", "1"}, 1, "", "no contact 'Dan' with the number 1; nothing created"},
      {{"groups", "list"}, 0, "everyone\nstaff\n2 groups\n", ""},
      {{"groups", "list", "--json"}, 0, "{\"groups\":[\"everyone\",\"staff\"]}", ""},
      {{"groups", "members", "everyone"}, 0, "members 1-2 of 2", ""},
      {{"groups", "join", "staff", "Cat", "777"}, 0, "added 1 contact (group staff)", ""},
      {{"groups", "join", "nothere", "Cat", "777"}, 1, "", "no group 'nothere'; nothing changed"},
      {{"groups", "members", "staff", "--json"}, 0,
       "\"total\":2,\"members\":[{\"name\":\"Ann\",\"number\":\"5551234\",\"description\":\"\"},"
       "{\"name\":\"Cat\",\"number\":\"777\",\"description\":\"\"}]",
       ""},
      {{"groups", "leave", "staff", "Ann", "5551234"}, 0, "took out 1 contact (group staff)", ""},
      {{"groups", "members", "staff"}, 0, "Cat                      777                  \nmembers 1-1 of 1\n", ""},
      {{"groups", "members", "nothere"}, 1, "", "no group 'nothere' (the server: SUCCESS)"},
      {{"groups", "rename", "staff", "crew"}, 0, "renamed group staff to crew", ""},
      {{"groups", "rename", "staff", "crew"}, 1, "", "refused by the server: ERROR:Group Doesnot Exist"},
      {{"groups", "rm", "crew", "nothere"}, 1, "", "no group 'nothere'; nothing deleted"},
      {{"groups", "rm", "crew", "everyone"}, 0, "deleted 2 groups", ""},
      {{"groups", "list"}, 0, "0 groups\n", ""},
  });
}

// Export writes the book as the server does; an exported file imports as it
// is; a file the server refuses leaves the book as it was.
TEST_F(SmsctlBook, CsvExportAndImport) {
  // The two names cover both shapes of an exported row: "Ann Lee" is split into first and last
  // name and joined again on import, while "Cat" leaves the last name and description empty.
  ASSERT_EQ(smsctl({"contacts", "add", "Ann Lee", "5551234", "--description", "desk"}).status, 0);
  ASSERT_EQ(smsctl({"contacts", "add", "Cat", "777"}).status, 0);
  // Has its columns in another order and a comma inside quotes. Read with --columns 2,3,1,4, its
  // one data row becomes Dan Ng, +4915550001, with "a, b" kept whole as the description; the
  // heading row adds no contact.
  box_.write_file("/swapped.csv", "Number,Name,Last,Notes\n+4915550001,Dan,Ng,\"a, b\"\n");
  // The blank before 555 is the point of this file: it makes the server refuse the import, and the
  // list after it must still count 3.
  box_.write_file("/blank.csv", "Eve,,x, 555\n");
  // The first import reads back both exported contacts, but Cat is still in the book, so only the
  // deleted Ann Lee counts as new: 1 imported, 2 held.
  run_steps({
      {{"csv", "export", "book.csv"}, 0, "exported 2 contacts to book.csv", ""},
      {{"contacts", "rm", "Ann Lee", "5551234"}, 0, "deleted 1 contact", ""},
      {{"csv", "import", "book.csv"}, 0, "imported 1 contact; the address book holds 2", ""},
      {{"contacts", "find", "5551234", "--json"}, 0, "{\"name\":\"Ann Lee\",\"number\":\"5551234\",\"description\":\"desk\"}", ""},
      {{"csv", "import", "swapped.csv", "--columns", "2,3,1,4", "--json"}, 0, "{\"done\":true,\"added\":1,\"contacts\":3}", ""},
      {{"contacts", "find", "+4915550001"}, 0, "Dan Ng                   +4915550001          a, b", ""},
      {{"csv", "import", "blank.csv"}, 1, "", "the server refused the file: a first name or a number begins with a blank"},
      {{"contacts", "list"}, 0, "contacts 1-3 of 3", ""},
      {{"csv", "export", "-"}, 0, "Firstname,Lastname,Description,Phone-Number\r\nAnn,Lee,desk,5551234\r\n", ""},
  });
  // Still the content of the first export: the later imports only read files, and the last export
  // goes to standard output, so Dan Ng does not appear here.
  EXPECT_EQ(box_.read_file("/book.csv"), "Firstname,Lastname,Description,Phone-Number\r\nAnn,Lee,desk,5551234\r\nCat,,,777\r\n");
  EXPECT_FALSE(box_.exists("/var/run/csv_frmt.dat"));
}

// Sending to what the address book holds; a request whose groups are all
// missing or empty says that nobody gets it, even when mdmlink has already
// ended its empty job.
TEST_F(SmsctlBook, SendToContactsAndGroups) {
  // SetUp waits only for address-book answers, which is not enough for sending. The harness allows
  // 70 seconds against smsctl's own 60, so smsctl can give up and report by itself before it is
  // cut off.
  ASSERT_EQ(smsctl({"wait-ready", "--timeout", "60"}, 70).status, 0) << box_.log_of("msgcore");
  // The "no recipient" results come on standard output with status 1, so their err stays "" and
  // standard error must be empty.
  run_steps({
      {{"contacts", "add", "Ann", "5551234"}, 0, "added", ""},
      {{"contacts", "add", "Bob", "+4915550001"}, 0, "added", ""},
      {{"groups", "add", "staff", "Ann", "5551234", "Bob", "+4915550001"}, 0, "created group staff with 2 contacts", ""},
      {{"groups", "add", "empty"}, 0, "created group empty", ""},
      // each waits for its job's end, so that mdmlink takes the next one at once
      {{"send", "--wait", "--timeout", "60", "--group", "staff", "Hi all"}, 0, "handed to mdmlink: 2 recipients", ""},
      {{"send", "--wait", "--timeout", "60", "--contact", "Ann", "Hi Ann"}, 0, "handed to mdmlink: 1 recipient", ""},
      {{"send", "--group", "nobody-here", "Hi"}, 1, "no recipient: the server found none", ""},
      {{"send", "--group", "empty", "--group", "nobody-here", "Hi"}, 1, "no recipient: the server found none", ""},
  });
}

// A store record as the server writes it: its length, then "^|^" and fields.
std::string store_record(const std::vector<std::string>& fields) {
  // The opening separator belongs to the content, and each field adds one after itself, so n
  // fields bring n + 1 separators of three bytes.
  std::string content = "^|^";
  for (const std::string& f : fields) content += f + "^|^";
  // The length counts bytes of content and not its own digits. For enc=0, ADD, ADDENTRY, NO that
  // is 18 bytes of fields and 15 of separators, giving 33^|^enc=0^|^ADD^|^ADDENTRY^|^NO^|^.
  return std::to_string(content.size()) + content;
}

// The group staff is the target of the first trigger; adding a trigger for a group that does not
// exist is refused.
TEST_F(SmsctlBook, BroadcastAndActionTriggers) {
  ASSERT_EQ(smsctl({"contacts", "add", "Ann", "5551234"}).status, 0);
  ASSERT_EQ(smsctl({"groups", "add", "staff", "Ann", "5551234"}).status, 0);
  // Has to run before the store is created below, as it checks the answer given while the file is
  // absent.
  run_steps({
      {{"triggers", "add", "HELLO", "Hello all", "--group", "staff"}, 1, "",
       "the server keeps broadcast triggers in /var/config/trigger_broadcast, which does not exist"},
  });
  box_.write_file("/var/config/trigger_broadcast", "");
  // Only two actions are laid out, one open to anyone (NO) and one restricted (YES). Changing
  // DELGROUP fails below because it has no record here.
  box_.write_file("/var/config/trigger_ctrl", store_record({"enc=0", "ADD", "ADDENTRY", "NO"}) +
                                                  store_record({"enc=0", "DEL", "DELENTRY", "YES"}));
  // Triggers are addressed by position, and positions close up: once trigger 1 is deleted, GRUSS
  // moves up to 1 and deleting 2 is refused. An edit changes just what its options name, so --text
  // and --priority leave the group alone. With --anyone GRUSS loses its sender list, which is why
  // the record checked at the end holds NO and [null]]|[.
  run_steps({
      {{"triggers", "add", "HELLO", "Hello all", "--group", "staff"}, 0, "added the trigger HELLO", ""},
      {{"triggers", "add", "hello", "again", "--group", "staff"}, 1, "",
       "refused by the server: ERROR:Broadcast Trigger Already Exists."},
      {{"triggers", "add", "GRUSS", "Gr\xc3\xbc\xc3\x9f\xe2\x82\xac", "--group", "STAFF", "--priority", "3", "--sender",
        "Ann Lee:+44 7700 900123"},
       0, "added the trigger GRUSS", ""},
      {{"triggers", "add", "X", "y", "--group", "nope"}, 1, "", "no group 'nope'; nothing changed"},
      {{"triggers", "list"}, 0,
       "1  keyword HELLO  priority 2  groups staff  senders anyone\n    Hello all\n"
       "2  keyword GRUSS  priority 3  groups STAFF  senders Ann Lee +44 7700 900123\n    Gr\xc3\xbc\xc3\x9f\xe2\x82\xac\n"
       "2 broadcast triggers\n",
       ""},
      {{"triggers", "edit", "1", "--text", "Bye", "--priority", "1"}, 0, "changed trigger 1", ""},
      {{"triggers", "list", "--json"}, 0,
       "{\"id\":1,\"keyword\":\"HELLO\",\"text\":\"Bye\",\"priority\":\"1\",\"groups\":[\"staff\"],"
       "\"restricted\":false,\"senders\":[]}",
       ""},
      {{"triggers", "edit", "2", "--anyone"}, 0, "changed trigger 2", ""},
      {{"triggers", "list"}, 0, "2  keyword GRUSS  priority 3  groups STAFF  senders anyone\n", ""},
      {{"triggers", "edit", "5", "--text", "x"}, 1, "", "there is no broadcast trigger 5 (2 in all)"},
      {{"triggers", "rm", "1"}, 0, "deleted trigger 1", ""},
      {{"triggers", "rm", "2"}, 1, "", "refused by the server: ERROR"},
      {{"triggers", "actions"}, 0, "ADDENTRY       keyword ADD              anyone\n", ""},
      {{"triggers", "action", "addentry", "--keyword", "JOIN", "--restricted", "yes"}, 0, "changed the action ADDENTRY", ""},
      {{"triggers", "action", "DELGROUP", "--restricted", "yes"}, 1, "", "the action triggers hold no DELGROUP"},
      {{"triggers", "action", "DELENTRY", "--keyword", "join"}, 0, "changed the action DELENTRY", ""},  // exact comparison
      {{"triggers", "action", "DELENTRY", "--keyword", "JOIN"}, 1, "",
       "refused by the server: ERROR: ERROR:Action Trigger already exists."},
      {{"triggers", "actions", "--json"}, 0,
       "{\"actions\":[{\"action\":\"ADDENTRY\",\"keyword\":\"JOIN\",\"restricted\":true},"
       "{\"action\":\"DELENTRY\",\"keyword\":\"join\",\"restricted\":true}]}",
       ""},
  });
  // The text that needs UCS2 is stored as UCS2, keyword and all.
  EXPECT_EQ(box_.read_file("/var/config/trigger_broadcast"),
            store_record({"enc=2", "3", "00470052005500530053", "0047007200fc00df20ac", "STAFF]|[", "NO", "[null]]|["}));
}

// Covers two separate stores, both created empty before the first command uses them.
TEST_F(SmsctlBook, PreconfiguredMessagesAndAuthorisedSenders) {
  ASSERT_EQ(smsctl({"groups", "add", "staff"}).status, 0);
  box_.write_file("/var/config/preconf_sms", "");
  box_.write_file("/var/config/authenticate_list", "");
  // Each edit touches one side of a message: --group alone keeps the text of message 2, while
  // --no-groups with --text replaces both for message 1. Senders are listed by name without regard
  // to case, whatever the order of adding: Carl was added before Alice, and bob must come directly
  // after Alice, although plain byte order would put Carl ahead of bob.
  run_steps({
      {{"preconf", "add", "Meeting at 10", "--group", "staff"}, 0, "added the message", ""},
      {{"preconf", "add", "meeting AT 10"}, 1, "", "refused by the server: ERROR:Pre Configured message already exists."},
      {{"preconf", "add", "Caf\xc3\xa9 \xe2\x98\x95"}, 0, "added the message", ""},
      {{"preconf", "list"}, 0, "1  groups staff\n    Meeting at 10\n2  groups none\n    Caf\xc3\xa9 \xe2\x98\x95\n", ""},
      {{"preconf", "edit", "2", "--group", "staff"}, 0, "changed message 2", ""},
      {{"preconf", "edit", "1", "--no-groups", "--text", "Meeting at 11"}, 0, "changed message 1", ""},
      {{"preconf", "list", "--json"}, 0,
       "{\"messages\":[{\"id\":1,\"text\":\"Meeting at 11\",\"groups\":[]},"
       "{\"id\":2,\"text\":\"Caf\xc3\xa9 \xe2\x98\x95\",\"groups\":[\"staff\"]}]}",
       ""},
      {{"preconf", "edit", "3", "--text", "x"}, 1, "", "there is no preconfigured message 3 (2 in all)"},
      {{"preconf", "add", "x", "--group", "nope"}, 1, "", "no group 'nope'"},
      {{"preconf", "rm", "3"}, 1, "", "refused by the server: ERROR"},
      {{"preconf", "rm", "1"}, 0, "deleted message 1", ""},
      {{"senders", "add", "Carl", "2", "Alice", "1"}, 0, "authorised 2 senders", ""},
      {{"senders", "add", "bob", "555"}, 0, "authorised 1 sender", ""},
      {{"senders", "add", "BOB", "555"}, 1, "", "refused by the server: Authenticate user already exists."},
      {{"senders", "list"}, 0, "Alice                    1                    \nbob", ""},
      {{"senders", "rm", "bob", "555"}, 0, "took 1 sender off the list", ""},
      {{"senders", "rm", "bob", "555"}, 1, "", "refused by the server: ERROR"},
      {{"senders", "list", "--json"}, 0, "{\"senders\":[{\"name\":\"Alice\",\"number\":\"1\"},{\"name\":\"Carl\",\"number\":\"2\"}]}", ""},
  });
}

// Begins without a dialing file on purpose: show must then still exit with 0 and give the value as
// unknown, together with the server's answer.
TEST_F(SmsctlBook, Settings) {
  run_steps({
      {{"settings", "show"}, 0, "international dialing  unknown (the server: ERROR)", ""},
  });
  box_.write_file("/var/config/international_dialing", "int-dialing=enable\nmax-digits=12\n");
  // Disabling dialing also resets the digit limit: the 14 set two steps earlier shows as 0
  // afterwards. Setting max-digits after that step instead would change both the listing and the
  // file checked below.
  run_steps({
      {{"settings", "show", "--json"}, 0, "{\"international_dialing\":true,\"max_digits\":\"12\",\"http_status\":\"disable\"", ""},
      {{"settings", "set", "max-digits", "14"}, 0, "max-digits set to 14", ""},
      {{"settings", "set", "dialing", "disable"}, 0, "dialing set to disable", ""},
      {{"settings", "show"}, 0, "international dialing  disabled\nmax digits             0\n", ""},
      {{"settings", "set", "http-timeout", "60"}, 0, "http-timeout set to 60", ""},
      {{"settings", "show"}, 0, "http time-out          60 s", ""},
      {{"settings", "set", "signal-command", "AT+CSQ"}, 0, "signal-command set to AT+CSQ", ""},
      {{"settings", "set", "signal-command", "AT+CSQ", "--modem", "2"}, 1, "", "refused by the server: ERROR"},
      {{"settings", "reset-modem"}, 0, "modem 1 is being reset", ""},
      {{"settings", "cancel-jobs", "all"}, 0, "every stored job is cancelled", ""},
  });
  // Confirms that the settings reached the file and were not just reported back by show.
  EXPECT_EQ(box_.read_file("/var/config/international_dialing"), "int-dialing=disable\nmax-digits=0\n");
  EXPECT_NE(box_.read_file("/var/config/http_server_conf").find("timeout=60\n"), std::string::npos);
}

}  // namespace
