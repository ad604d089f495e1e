// The trigger configuration store on real files in a sandbox root: every
// operation's reply, what the file holds afterwards, the limits, and that a
// refused change leaves the file as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgcore/triggers/trigger_records.h"
#include "msgcore/triggers/trigger_store.h"
#include "tests/common/sandbox_root.h"
#include "tests/support/trigger_files.h"

namespace {

// Runs the store operations against real files in a sandbox and checks both the reply and the
// bytes left behind. A test writes a file with ready-made records, calls an operation, and reads
// the file back raw or parsed into fields. Successful changes rewrite the file, which also drops
// records that are torn or too short for their kind, while refused changes must leave it byte for
// byte as it was. The four files hold broadcast triggers, preconfigured messages, action triggers
// and authorised senders, and contact or group changes are carried into those that refer to them.
std::string rec(const std::vector<std::string>& fields) { return testsupport::trigger_record(fields); }

// Builds the seven fields that the tests address by index: 2 is the keyword, 4 the group list, 5
// the YES or NO and 6 the sender list as name and number pairs. "[null]]|[" stands for an empty
// sender list.
std::string bcast(const std::string& keyword, const std::string& groups = "G]|[",
                  const std::string& yes_no = "NO", const std::string& senders = "[null]]|[") {
  return rec({"enc=0", "2", keyword, "Text of " + keyword, groups, yes_no, senders});
}

// The content the web interface hands over for a broadcast trigger (no leading "^|^").
std::string bcast_content(const std::string& keyword) {
  // Cuts behind the first "^|^", which removes the byte count together with the leading separator,
  // so the result starts at "enc=0". The store has to put both back.
  return bcast(keyword).substr(bcast(keyword).find("^|^") + 3);
}

class TriggerStoreTest : public ::testing::Test {
 protected:
  void write(const char* path, const std::string& bytes) { box_.write(path, bytes); }
  std::string read(const char* path) { return box_.read(path); }
  // Parses the file afresh on each call and indexes records from 0, whereas the store's own
  // positions start at 1: store position 2 is fields(path)[1]. A torn tail does not show up here,
  // so tests that care about it compare raw bytes.
  std::vector<std::vector<std::string>> fields(const char* path) {
    std::vector<std::vector<std::string>> out;
    for (const TriggerRecord& r : parse_trigger_file(read(path)).records) out.push_back(r.fields);
    return out;
  }
  // Runs after each test, so neither a finished rewrite nor a refused one may leave the temporary
  // file behind.
  void TearDown() override { EXPECT_FALSE(box_.exists(kTriggerTempFile)); }

  testroot::SandboxRoot box_;
};

TEST_F(TriggerStoreTest, CountsTheIntactRecords) {
  EXPECT_EQ(trigger_count_records(kTriggerBroadcastFile), "ERROR");  // missing file
  write(kTriggerBroadcastFile, "");
  EXPECT_EQ(trigger_count_records(kTriggerBroadcastFile), "0");
  // The last count promises 80 bytes and 6 follow, so that record is not counted.
  write(kTriggerBroadcastFile, bcast("A") + bcast("B") + "80^|^cut");
  EXPECT_EQ(trigger_count_records(kTriggerBroadcastFile), "2");
}

TEST_F(TriggerStoreTest, MissingFilesRefuseEveryChange) {
  EXPECT_EQ(trigger_add_broadcast("K", bcast_content("K")), "ERROR");
  EXPECT_EQ(trigger_edit_broadcast(1, "K", bcast_content("K")), "ERROR");
  EXPECT_EQ(trigger_delete_broadcast(1), "ERROR");
  EXPECT_EQ(preconf_add("enc=0", "Hi", "[null]]|["), "ERROR");
  EXPECT_EQ(preconf_edit(1, "enc=0", "Hi", "[null]]|["), "ERROR");
  EXPECT_EQ(preconf_delete(1), "ERROR");
  EXPECT_EQ(trigger_edit_action("enc=0", "ADDENTRY", "ADD", "NO"), "ERROR");
  EXPECT_EQ(auth_sender_add("Bob", "555"), "ERROR");
  EXPECT_EQ(auth_sender_delete("Bob", "555"), "ERROR");
  // The reference updates report failure as -1, unlike the operations above with their reply
  // strings.
  EXPECT_EQ(trigger_update_contact_reference("a]|[1]|[", "b]|[2]|[", false), -1);
  EXPECT_EQ(trigger_update_group_reference("A", "B", false), -1);
  EXPECT_EQ(preconf_update_group_reference("A", "B", false), -1);
  // A refused change must not create the file as a side effect either.
  for (const char* p : {kTriggerBroadcastFile, kPreconfSmsFile, kTriggerCtrlFile, kAuthenticateListFile})
    EXPECT_FALSE(box_.exists(p)) << p;
}

TEST_F(TriggerStoreTest, BroadcastTriggersAddEditDelete) {
  // The middle record has two fields and therefore no keyword. It is there to tell a refused add,
  // which writes nothing and keeps it, from a successful one, which rewrites the file without it.
  write(kTriggerBroadcastFile, bcast("FIRE") + rec({"short", "record"}) + bcast("FLOOD"));
  // A keyword that differs only in letter case is the same keyword.
  EXPECT_EQ(trigger_add_broadcast("fire", bcast_content("fire")),
            "ERROR:Broadcast Trigger Already Exists.");
  EXPECT_EQ(read(kTriggerBroadcastFile),
            bcast("FIRE") + rec({"short", "record"}) + bcast("FLOOD"));
  EXPECT_EQ(trigger_add_broadcast("NEWS", bcast_content("NEWS")), "SUCCESS");
  // Records without a keyword field do not survive a rewrite.
  EXPECT_EQ(read(kTriggerBroadcastFile), bcast("FIRE") + bcast("FLOOD") + bcast("NEWS"));

  // Record 1 already has this keyword in capitals, so record 2 may not take it.
  EXPECT_EQ(trigger_edit_broadcast(2, "Fire", bcast_content("Fire")),
            "ERROR:Broadcast Trigger Already Exists.");
  // Keeping its own keyword is no clash with itself, and a field beyond the usual seven is stored
  // as given.
  EXPECT_EQ(trigger_edit_broadcast(2, "FLOOD", bcast_content("FLOOD") + "extra^|^"), "SUCCESS");
  EXPECT_EQ(fields(kTriggerBroadcastFile)[1].back(), "extra");
  EXPECT_EQ(trigger_edit_broadcast(9, "RAIN", bcast_content("RAIN")), "SUCCESS");  // no record 9
  EXPECT_EQ(fields(kTriggerBroadcastFile).size(), 3u);
  // Content without a separator gives no keyword field and is refused.
  EXPECT_EQ(trigger_edit_broadcast(1, "RAIN", "no fields"), "ERROR");

  const std::string before = read(kTriggerBroadcastFile);
  // Positions run from 1 to 3 here, so 4 and 0 both miss, and unlike the edit of record 9 above a
  // miss is an error.
  EXPECT_EQ(trigger_delete_broadcast(4), "ERROR");
  EXPECT_EQ(trigger_delete_broadcast(0), "ERROR");
  EXPECT_EQ(read(kTriggerBroadcastFile), before);
  EXPECT_EQ(trigger_delete_broadcast(1), "SUCCESS");
  EXPECT_EQ(fields(kTriggerBroadcastFile)[0][2], "FLOOD");
}

TEST_F(TriggerStoreTest, TornLastRecordIsDroppedByTheNextRewrite) {
  // The tail announces 90 bytes but has 19. The add reads past it as the end of the file and
  // writes the new record directly after FIRE.
  write(kTriggerBroadcastFile, bcast("FIRE") + "90^|^enc=0^|^2^|^HALF");
  EXPECT_EQ(trigger_add_broadcast("NEWS", bcast_content("NEWS")), "SUCCESS");
  EXPECT_EQ(read(kTriggerBroadcastFile), bcast("FIRE") + bcast("NEWS"));
}

TEST_F(TriggerStoreTest, LimitsOfTheStores) {
  struct Limit {
    const char* path;
    // Gives the i-th record as file bytes, while add sends the same entry through the store.
    // Neither captures anything, which is what lets the lambdas convert to plain function
    // pointers.
    std::string (*nth)(int);
    std::string (*add)(int);
    size_t limit;
    const char* refusal;
  };
  // The sender names run from Name101 to Name121 with equal width, so the prepared list is already
  // in the order the store keeps.
  const std::vector<Limit> limits = {
      {kTriggerBroadcastFile, [](int i) { return bcast("K" + std::to_string(i)); },
       [](int i) { return trigger_add_broadcast("K" + std::to_string(i),
                                                bcast_content("K" + std::to_string(i))); },
       100, "ERROR"},
      {kPreconfSmsFile, [](int i) { return rec({"enc=0", "Text " + std::to_string(i), "[null]]|["}); },
       [](int i) { return preconf_add("enc=0", "Text " + std::to_string(i), "[null]]|["); },
       100, "ERROR"},
      {kAuthenticateListFile,
       [](int i) { return rec({"Name" + std::to_string(100 + i), std::to_string(i)}); },
       [](int i) { return auth_sender_add("Name" + std::to_string(100 + i), std::to_string(i)); },
       20, "ERROR:Authenticate users exceeded max limit 20."},
  };
  for (const Limit& l : limits) {
    std::string bytes;
    // Stops one short of the limit: 99 records for a limit of 100, so that the next add takes the
    // last place and the one after it is refused.
    for (size_t i = 1; i < l.limit; ++i) bytes += l.nth(static_cast<int>(i));
    write(l.path, bytes);
    EXPECT_EQ(l.add(static_cast<int>(l.limit)), "SUCCESS") << l.path;  // the last one that fits
    const std::string full = read(l.path);
    EXPECT_EQ(trigger_count_records(l.path), std::to_string(l.limit)) << l.path;
    EXPECT_EQ(l.add(static_cast<int>(l.limit) + 1), l.refusal) << l.path;
    EXPECT_EQ(read(l.path), full) << l.path;
  }
}

TEST_F(TriggerStoreTest, PreconfiguredMessages) {
  write(kPreconfSmsFile, rec({"enc=0", "Meeting at 9", "[null]]|["}) + rec({"enc=0", "Lunch", "A]|["}));
  EXPECT_EQ(preconf_add("enc=0", "MEETING AT 9", "[null]]|["),
            "ERROR:Pre Configured message already exists.");
  EXPECT_EQ(preconf_add("enc=0", "Bad ^|^ text", "[null]]|["), "ERROR");
  // With the separator written behind it this text would read back as "Bad end " and a leftover,
  // so it is refused like a text with a whole separator inside.
  EXPECT_EQ(preconf_add("enc=0", "Bad end ^|", "[null]]|["), "ERROR");
  EXPECT_EQ(preconf_add("enc=2", "00480069", "B]|[C]|["), "SUCCESS");
  EXPECT_EQ(fields(kPreconfSmsFile)[2], (std::vector<std::string>{"enc=2", "00480069", "B]|[C]|["}));

  // The text now belongs to record 1, and the comparison ignores case.
  EXPECT_EQ(preconf_edit(2, "enc=0", "meeting at 9", "A]|["),
            "ERROR:Pre Configured message already exists.");
  EXPECT_EQ(preconf_edit(2, "enc=0", "lunch", "A]|[B]|["), "SUCCESS");  // its own text, other case
  EXPECT_EQ(fields(kPreconfSmsFile)[1], (std::vector<std::string>{"enc=0", "lunch", "A]|[B]|["}));
  const std::string before = read(kPreconfSmsFile);
  // There are three records, and here an edit past the end is an error, in contrast to the
  // broadcast triggers.
  EXPECT_EQ(preconf_edit(4, "enc=0", "New", "[null]]|["), "ERROR");
  EXPECT_EQ(preconf_delete(4), "ERROR");
  EXPECT_EQ(read(kPreconfSmsFile), before);
  EXPECT_EQ(preconf_delete(1), "SUCCESS");
  EXPECT_EQ(trigger_count_records(kPreconfSmsFile), "2");
}

TEST_F(TriggerStoreTest, ActionTriggersAreEditedInPlace) {
  // The fields are encoding, keyword, action name and YES or NO. An edit finds its record by the
  // action name in field 2, which stays unchanged while the other three are replaced.
  write(kTriggerCtrlFile, rec({"enc=0", "ADDENTRY", "ADDENTRY", "NO"}) +
                              rec({"enc=0", "DELGROUP", "DELGROUP", "YES"}));
  // By label, with a keyword that differs from another action's only in case.
  EXPECT_EQ(trigger_edit_action("enc=0", "Add Number to Address Book", "delgroup", "YES"), "SUCCESS");
  EXPECT_EQ(fields(kTriggerCtrlFile)[0], (std::vector<std::string>{"enc=0", "delgroup", "ADDENTRY", "YES"}));
  // Record 0 took exactly "delgroup" in the step before, so now the keyword is a duplicate. Action
  // keywords are compared with case, broadcast keywords without.
  EXPECT_EQ(trigger_edit_action("enc=0", "Delete a Group", "delgroup", "NO"),
            "ERROR:Action Trigger already exists.");
  EXPECT_EQ(trigger_edit_action("enc=2", "DELGROUP", "0044", "NO"), "SUCCESS");
  EXPECT_EQ(fields(kTriggerCtrlFile)[1], (std::vector<std::string>{"enc=2", "0044", "DELGROUP", "NO"}));
  const std::string before = read(kTriggerCtrlFile);
  // The file has no ADDGROUP record, and an edit does not add one.
  EXPECT_EQ(trigger_edit_action("enc=0", "ADDGROUP", "GRP", "NO"), "ERROR");  // no such record
  EXPECT_EQ(trigger_edit_action("enc=0", "ADDENTRY", "A^|^B", "NO"), "ERROR");
  EXPECT_EQ(read(kTriggerCtrlFile), before);
  EXPECT_EQ(action_name_of_label("Create new Group or Add Number to Group"), "ADDGROUP");
  EXPECT_EQ(action_name_of_label("Add New Preconfigured SMS"), "ADDPRECONFSMS");
  EXPECT_EQ(action_name_of_label("Delete Number from Address Book"), "DELENTRY");
}

TEST_F(TriggerStoreTest, AuthorisedSendersStaySortedWithoutDuplicates) {
  // The store inserts into an order by name without regard to case and then by number, so the
  // prepared list has to be sorted already.
  write(kAuthenticateListFile, rec({"Alice", "1"}) + rec({"Carl", "2"}));
  EXPECT_EQ(auth_sender_add("bob", "555"), "SUCCESS");
  // Same name apart from case and same number make a duplicate; this reply carries no "ERROR:" in
  // front.
  EXPECT_EQ(auth_sender_add("BOB", "555"), "Authenticate user already exists.");
  EXPECT_EQ(auth_sender_add("Bob", "444"), "SUCCESS");  // equal name: by number
  EXPECT_EQ(auth_sender_add("Zed", "0"), "SUCCESS");
  EXPECT_EQ(auth_sender_add("al", "9"), "SUCCESS");
  std::vector<std::vector<std::string>> expected = {
      {"al", "9"}, {"Alice", "1"}, {"Bob", "444"}, {"bob", "555"}, {"Carl", "2"}, {"Zed", "0"}};
  EXPECT_EQ(fields(kAuthenticateListFile), expected);
  EXPECT_EQ(auth_sender_add("Eve^|^", "1"), "ERROR");

  // The name matches "bob" without regard to case. The second call finds nothing, as "Bob" has the
  // number 444.
  EXPECT_EQ(auth_sender_delete("BOB", "555"), "SUCCESS");
  EXPECT_EQ(auth_sender_delete("BOB", "555"), "ERROR");
  EXPECT_EQ(auth_sender_delete("Carl", "2 "), "ERROR");  // numbers compare exactly
  EXPECT_EQ(fields(kAuthenticateListFile).size(), 5u);
}

TEST_F(TriggerStoreTest, ContactReferencesFollowTheAddressBook) {
  // ONE lists two senders and TWO the same contact in lower case; THREE and FOUR have empty lists
  // with NO and YES, and SIX lacks the sender field.
  write(kTriggerBroadcastFile,
        bcast("ONE", "G]|[", "YES", "Bob]|[555]|[Ann]|[1]|[") + bcast("TWO", "G]|[", "YES", "bob]|[555]|[") +
            bcast("THREE", "G]|[", "NO", "[null]]|[") + bcast("FOUR", "G]|[", "YES", "[null]]|[") +
            rec({"enc=0", "2", "SIX", "text", "G]|[", "NO"}));
  // The result 1 says that something changed and is not a count, since both ONE and TWO are
  // rewritten.
  EXPECT_EQ(trigger_update_contact_reference("Bob]|[555]|[", "Robert]|[556]|[", false), 1);
  auto f = fields(kTriggerBroadcastFile);
  ASSERT_EQ(f.size(), 4u);  // the six-field record is dropped
  EXPECT_EQ(f[0][6], "Robert]|[556]|[Ann]|[1]|[");
  EXPECT_EQ(f[1][6], "Robert]|[556]|[");

  // With the last argument true the pair is removed and the replacement goes unused.
  EXPECT_EQ(trigger_update_contact_reference("robert]|[556]|[", "", true), 1);
  f = fields(kTriggerBroadcastFile);
  EXPECT_EQ(f[0][5], "YES");
  EXPECT_EQ(f[0][6], "Ann]|[1]|[");
  // The only listed sender gone: the list is empty and the trigger stays closed.
  EXPECT_EQ(f[1][5], "YES");
  EXPECT_EQ(f[1][6], "[null]]|[");
  EXPECT_EQ(f[2][5], "NO");
  EXPECT_EQ(f[2][6], "[null]]|[");
  EXPECT_EQ(f[3][5], "YES");
  EXPECT_EQ(f[3][6], "[null]]|[");

  // Ann was the last sender left on ONE, so the list becomes "[null]]|[" and not an empty field.
  trigger_store_forget_contact("Ann", "1");
  EXPECT_EQ(fields(kTriggerBroadcastFile)[0][6], "[null]]|[");
}

TEST_F(TriggerStoreTest, GroupReferencesFollowRenamesAndDeletions) {
  write(kTriggerBroadcastFile,
        bcast("ONE", "A]|[B]|[", "NO") + bcast("TWO", "a]|[", "YES", "Bob]|[5]|[") +
            rec({"enc=0", "2", "FIVE", "text", "A]|["}));
  write(kPreconfSmsFile, rec({"enc=0", "Hi", "A]|[C]|["}) + rec({"enc=0", "Yo", "A]|["}) +
                             rec({"enc=0", "None", "[null]]|["}) + rec({"enc=0", "Short"}));
  // One call updates both files. Group names match without regard to case, so the "a" of TWO is
  // renamed too.
  EXPECT_EQ(trigger_store_rename_group("A", "Z"), 0);
  auto b = fields(kTriggerBroadcastFile);
  // FIVE has no YES or NO and no sender field, so the rewrite drops it; the two-field message goes
  // the same way below.
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0][4], "Z]|[B]|[");
  EXPECT_EQ(b[1][4], "Z]|[");
  EXPECT_EQ(b[1][6], "Bob]|[5]|[");
  auto p = fields(kPreconfSmsFile);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0][2], "Z]|[C]|[");
  EXPECT_EQ(p[1][2], "Z]|[");
  EXPECT_EQ(p[2][2], "[null]]|[");

  EXPECT_EQ(trigger_store_forget_group("z"), 0);
  b = fields(kTriggerBroadcastFile);
  EXPECT_EQ(b[0][4], "B]|[");
  // A broadcast trigger that loses its last group keeps an empty field, while a preconfigured
  // message gets "[null]]|[".
  EXPECT_EQ(b[1][4], "");
  p = fields(kPreconfSmsFile);
  EXPECT_EQ(p[0][2], "C]|[");
  EXPECT_EQ(p[1][2], "[null]]|[");
  // A new name containing the item separator would split into further items, so it is refused and
  // the file stays unchanged.
  EXPECT_EQ(trigger_update_group_reference("B", "Bad]|[", false), -1);
  EXPECT_EQ(fields(kTriggerBroadcastFile)[0][4], "B]|[");
}

}  // namespace
