// The trigger commands over the real command socket: where each store is
// read, the counts, adding, editing and deleting records with their texts in
// the stored encoding, malformed encodings refused whole, and the references
// that follow the address book's deletions and renames.
#include "tests/integration/command_fixture.h"

namespace msgcore_test {
namespace {

// Every test seeds the store files, sends commands through expect_cases, and then compares the
// files with records built by store_record, so both the replies and the stored bytes are pinned.
// The replies depend on the order of the commands: a duplicate is refused because an earlier case
// added the first one, and record numbers shift after a deletion. Stores may also be rewritten
// once start_with_stores has returned, and the expected replies then rest on the new contents. The
// constants are the paths as the program reports them; box_.path gives the real location in the
// sandbox.
constexpr const char* kBroadcast = "/var/config/trigger_broadcast";
constexpr const char* kCtrl = "/var/config/trigger_ctrl";
constexpr const char* kPreconf = "/var/config/preconf_sms";
constexpr const char* kAuth = "/var/config/authenticate_list";

// A store record: its length, then "^|^" and the fields, each ended by "^|^".
std::string store_record(const std::vector<std::string>& fields) {
  // The length counts the leading separator but not its own digits: {"bob", "555"} gives 3+3+3+3+3
  // = 15, so the record is "15^|^bob^|^555^|^".
  std::string content = "^|^";
  for (const std::string& f : fields) content += f + "^|^";
  return std::to_string(content.size()) + content;
}

class TriggerCommandTest : public CommandFixture {
 protected:
  void start_with_stores(const std::string& book = "", const std::vector<std::string>& groups = {}) {
    // An empty store counts as 0 entries while a missing one answers ERROR, so these files must
    // exist even with nothing in them.
    for (const char* f : {kBroadcast, kPreconf, kAuth}) box_.write_file(f, "");
    std::string ctrl;
    // The order fixes the record numbers: ADDENTRY is record 1, the one a later test edits. The
    // five records are also the "5" expected from total-entries.
    for (const char* action : {"ADDENTRY", "ADDGROUP", "ADDPRECONFSMS", "DELENTRY", "DELGROUP"})
      ctrl += store_record({"enc=0", action, action, "NO"});
    box_.write_file(kCtrl, ctrl);
    start_with_book(book, groups);
  }
};

TEST_F(TriggerCommandTest, WhereTheStoresAreAndHowManyRecordsTheyHold) {
  start_with_stores();
  box_.write_file(kBroadcast, store_record({"enc=0", "2", "A", "t", "G]|[", "NO", "[null]]|["}) +
                                  store_record({"enc=0", "2", "B", "t", "G]|[", "NO", "[null]]|["}));
  // Names are matched only once the closing "^|^" is there: "other^|^" is parsed and gets ERROR,
  // while "sms" without the separator is rejected as unparsable.
  expect_cases({
      {"get-sms trigger sms^|^", kBroadcast},
      {"get-sms trigger ctrl_data^|^", kCtrl},
      {"get-sms trigger preconf_sms^|^", kPreconf},
      {"get-sms trigger auth-list^|^", kAuth},
      {"get-sms trigger other^|^", "ERROR"},
      {"get-sms trigger sms", "Invalid String to Parse"},
      {"get-sms total-entries trigger^|^sms^|^", "2"},
      {"get-sms total-entries trigger^|^preconf_sms^|^", "0"},
      {"get-sms total-entries trigger^|^ctrl_data^|^", "5"},
  });
  // Writing the file first makes sure there is something to unlink, so the ERROR below comes from
  // the store being absent.
  box_.write_file(kPreconf, "");
  ASSERT_EQ(::unlink(box_.path(kPreconf).c_str()), 0);
  expect_cases({{"get-sms total-entries trigger^|^preconf_sms^|^", "ERROR"}});
}

TEST_F(TriggerCommandTest, BroadcastTriggersInTheirStoredEncoding) {
  start_with_stores();
  // The last three fields of a broadcast record: groups, a YES/NO flag and senders. Items inside a
  // list field end with "]|[", and "[null]" fills a list that has no items.
  const std::string tail = "Staff]|[^|^NO^|^[null]]|[^|^";
  // "ALARM" collides with "Alarm" although its type and text differ, so the name alone decides,
  // with case ignored. The other two adds succeed because their stored names are new.
  expect_cases({
      {"add-sms trigger sms enc=0^|^2^|^Alarm^|^Fire drill^|^" + tail, "SUCCESS"},
      {"add-sms trigger sms enc=0^|^1^|^ALARM^|^again^|^" + tail, "ERROR:Broadcast Trigger Already Exists."},
      {"add-sms trigger sms enc=3^|^1^|^72;105^|^72;101^|^" + tail, "SUCCESS"},
      {"add-sms trigger sms enc=4^|^3^|^Caf&#233;^|^&#1234;&#56;^|^" + tail, "SUCCESS"},
  });
  const std::string staff = "Staff]|[", none = "[null]]|[";
  const std::string first = store_record({"enc=0", "2", "Alarm", "Fire drill", staff, "NO", none});
  // Decimal codes become four lower-case hexadecimal digits each: 72;105 is 0x48 and 0x69, hence
  // "00480069".
  const std::string second = store_record({"enc=3", "1", "00480069", "00480065", staff, "NO", none});
  // With enc=4 plain characters and "&#N;" references are mixed: "Caf" gives 0043 0061 0066 and
  // 233 gives 00e9; 1234 gives 04d2 and 56 gives 0038.
  const std::string third = store_record({"enc=4", "3", "00430061006600e9", "04d20038", staff, "NO", none});
  EXPECT_EQ(box_.read_file(kBroadcast), first + second + third);
  // Malformed encodings and short records are refused whole.
  expect_cases({
      {"add-sms trigger sms enc2^|^1^|^K^|^T^|^" + tail, "ERROR"},
      {"add-sms trigger sms enc=-1^|^1^|^K^|^T^|^" + tail, "ERROR"},
      {"add-sms trigger sms enc=4^|^1^|^K^|^A&#233B^|^" + tail, "ERROR"},
      {"add-sms trigger sms enc=2^|^1^|^4b^|^zz;1234567890^|^" + tail, "ERROR"},
      {"add-sms trigger sms enc=0^|^1^|^K^|^T^|^Staff]|[^|^NO^|^", "ERROR"},
      {"add-sms trigger sms", "Invalid String to Parse"},
      {"add-sms trigger ctrl_data enc=0^|^x^|^ADDENTRY^|^NO^|^", "ERROR"},
      {"add-sms trigger nosuch x", "ERROR"},
  });
  // The replies alone would not reveal a partly written record, so the whole file is compared
  // again.
  EXPECT_EQ(box_.read_file(kBroadcast), first + second + third);
  // An edit replies "ERROR: " and the store's answer, success included.
  expect_cases({
      {"edit-sms trigger sms 2^|^enc=4^|^3^|^Hi&#33;^|^B^|^" + tail, "ERROR: SUCCESS"},
      {"edit-sms trigger sms 1^|^enc=0^|^3^|^00430061006600E9^|^x^|^" + tail,
       "ERROR: ERROR:Broadcast Trigger Already Exists."},
      {"edit-sms trigger sms 1^|^enc=4^|^3^|^K^|^&#12^|^" + tail, "ERROR: ERROR"},
      {"edit-sms trigger sms 1^|^enc=x^|^3^|^K^|^T^|^" + tail, "ERROR: ERROR"},
      {"edit-sms trigger nosuch 1^|^", "ERROR: ERROR"},
      {"edit-sms trigger x", "ERROR: ERROR"},
      {"edit-sms trigger", "ERROR"},
  });
  // The edit replaced record 2 in place, numbered from 1: "Hi" and 33 give 0048 0069 0021. The
  // refused edit sent "00430061006600E9" as plain enc=0 text, yet it clashed with record 3, so
  // names are compared in their stored form, whatever their encoding.
  const std::string edited = store_record({"enc=4", "3", "004800690021", "0042", staff, "NO", none});
  EXPECT_EQ(box_.read_file(kBroadcast), first + edited + third);
  // The second deletion of number 3 fails because only two records are left by then.
  expect_cases({
      {"del-sms trigger sms 3^|^", "SUCCESS"},
      {"del-sms trigger sms 3^|^", "ERROR"},
      {"del-sms trigger sms 1", "Invalid String to Parse"},
      {"get-sms total-entries trigger^|^sms^|^", "2"},
  });
  EXPECT_EQ(box_.read_file(kBroadcast), first + edited);
}

TEST_F(TriggerCommandTest, PreconfiguredMessagesAndActionTriggers) {
  start_with_stores();
  // The duplicate check looks at the text without regard to case and ignores the group list: "MEET
  // AT 5" for no group still clashes with "Meet at 5" for Staff.
  expect_cases({
      {"add-sms trigger preconf_sms enc=2^|^48;69^|^[null]]|[^|^", "SUCCESS"},
      {"add-sms trigger preconf_sms enc=0^|^Meet at 5^|^Staff]|[^|^", "SUCCESS"},
      {"add-sms trigger preconf_sms enc=0^|^MEET AT 5^|^[null]]|[^|^", "ERROR:Pre Configured message already exists."},
      {"add-sms trigger preconf_sms enc=^|^x^|^[null]]|[^|^", "ERROR"},
      {"add-sms trigger preconf_sms enc=0^|^x^|^", "ERROR"},
      // The encoding of an edit is the field that is stored with the text.
      {"edit-sms trigger preconf_sms 2^|^enc=3^|^79;75^|^Staff]|[^|^", "ERROR: SUCCESS"},
      {"edit-sms trigger preconf_sms 2^|^enc=4^|^&#79^|^Staff]|[^|^", "ERROR: ERROR"},
      {"edit-sms trigger ctrl_data 1^|^enc=0^|^help^|^Delete a Group^|^YES^|^", "ERROR: SUCCESS"},
      {"edit-sms trigger ctrl_data 1^|^enc=0^|^help^|^", "ERROR: ERROR"},
      {"get-sms total-entries trigger^|^preconf_sms^|^", "2"},
  });
  // Record 2 no longer holds "Meet at 5"; the edit put 79;75, that is 004f 004b, in its place
  // under enc=3.
  EXPECT_EQ(box_.read_file(kPreconf), store_record({"enc=2", "00480069", "[null]]|["}) +
                                          store_record({"enc=3", "004f004b", "Staff]|["}));
  // The action is sent as the label "Delete a Group" but stored as the keyword DELGROUP. Only the
  // edited record is looked for here, not the rest of the file.
  EXPECT_NE(box_.read_file(kCtrl).find(store_record({"enc=0", "help", "DELGROUP", "YES"})), std::string::npos)
      << box_.read_file(kCtrl);
  expect_cases({
      {"del-sms trigger preconf_sms 1^|^", "SUCCESS"},
      {"del-sms trigger preconf_sms 7^|^", "ERROR"},
  });
  EXPECT_EQ(box_.read_file(kPreconf), store_record({"enc=3", "004f004b", "Staff]|["}));
}

TEST_F(TriggerCommandTest, AuthorisedSenders) {
  start_with_stores();
  // One command may carry several name and number pairs, handled in turn. "BOB" with 555 matches
  // the stored "bob", so Dan, who came before it, stays stored and Eve, who came after, is never
  // added.
  expect_cases({
      {"add-sms trigger auth-list Carl^|^2^|^Alice^|^1^|^", "SUCCESS"},
      {"add-sms trigger auth-list bob^|^555^|^", "SUCCESS"},
      // A refused pair ends the command with the store's answer.
      {"add-sms trigger auth-list Dan^|^4^|^BOB^|^555^|^Eve^|^5^|^", "Authenticate user already exists."},
      {"add-sms trigger auth-list ", "Invalid String to Parse"},
      {"del-sms trigger auth-list Alice^|^1^|^", "SUCCESS"},
      {"del-sms trigger auth-list Alice^|^1^|^", "ERROR"},
  });
  // The list is kept sorted by name with case ignored, not in order of arrival: a plain byte
  // comparison would put "bob" after "Carl" and "Dan".
  EXPECT_EQ(box_.read_file(kAuth),
            store_record({"bob", "555"}) + store_record({"Carl", "2"}) + store_record({"Dan", "4"}));
}

TEST_F(TriggerCommandTest, ReferencesFollowTheAddressBook) {
  start_with_stores(book_record("Ann", "1", "", "1,") + book_record("Ben", "2", "", "1,2,"), {"Staff", "Team"});
  // Senders are a flat list in which names and numbers alternate, so removing a person must take
  // out two items.
  const std::string senders = "Ann]|[1]|[Ben]|[2]|[";
  box_.write_file(kBroadcast, store_record({"enc=0", "2", "Go", "t", "Staff]|[Team]|[", "YES", senders}));
  box_.write_file(kPreconf, store_record({"enc=0", "Hi", "Team]|["}));
  box_.write_file(kAuth, store_record({"Ann", "1"}) + store_record({"Ben", "2"}));
  // Ann changes both name and number, so both items of her pair must follow. "staff" in lower case
  // still has to find the group "Staff".
  expect_cases({
      {"edit-sms phone_book Ann^|^1^|^Anna^|^11^|^^|^", "SUCCESS"},
      {"del-sms phone_book Ben^|^2^|^", "SUCCESS"},
      {"edit-sms groups staff^|^Crew^|^", "SUCCESS"},
      {"del-sms groups Team^|^", "SUCCESS"},
  });
  EXPECT_EQ(box_.read_file(kAuth), store_record({"Anna", "11"}));
  // Ben's pair and Team are gone, while Anna and Crew keep the places of the old names.
  EXPECT_EQ(box_.read_file(kBroadcast),
            store_record({"enc=0", "2", "Go", "t", "Crew]|[", "YES", "Anna]|[11]|["}));
  // Team was the only group here, so the field falls back to "[null]]|[" instead of becoming
  // empty.
  EXPECT_EQ(box_.read_file(kPreconf), store_record({"enc=0", "Hi", "[null]]|["}));
}

}  // namespace
}  // namespace msgcore_test
