// message_processor with its handlers: what a trigger message does to the
// address book and its files, to the trigger files, to the job files of a
// broadcast, to the clock setter and to the job status settings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "msgcore/triggers/messageprocessor.h"
#include "msgcore/triggers/set_date.h"
#include "msgcore/triggers/trigger_hooks.h"
#include "tests/msgcore/trigger_fixture.h"

namespace {

using trigtest::api_record;
using trigtest::modem_record;
using trigtest::rec;
using trigtest::report_record;
using trigtest::ucs2;

using Entries = std::vector<std::pair<std::string, std::string>>;

// Feeds trigger records to message_processor and checks its return code together with the side
// effects: the address book in memory and on disk, the trigger files, the job file of a broadcast
// and the settings files. The helpers at the top turn the global address book into plain values
// that can be compared, and the fixture reads trigger and job files back from the sandbox. State
// lives in globals such as g_srv and g_addrbook, so steps within a test build on each other, and a
// broadcast that is sent leaves dispatch_busy set until the test clears it.
Entries contacts() {
  Entries out;
  addrbook_for_each([&](address_entry& e) {
    out.emplace_back(entry_name(e), entry_number(e));
    return true;
  });
  return out;
}

// An unknown group and a group without members both give an empty list; a test that must tell them
// apart asks group_find.
std::vector<std::string> members(const std::string& group) {
  std::vector<std::string> out;
  if (address_group* g = group_find(group))
    for (const address_entry* e : g->members) out.push_back(std::string(entry_name(*e)) + "/" + std::string(entry_number(*e)));
  return out;
}

// The entry's key is the number when the book is sorted by number and the name otherwise, so the
// first two arguments swap with the mode. A failed ASSERT leaves only this helper, and the calling
// test goes on.
void add(const std::string& name, const std::string& number) {
  ASSERT_NE(g_addrbook.sort_by_number ? addrbook_add_entry(number, name, "") : addrbook_add_entry(name, number, ""),
            nullptr);
}

// The record is taken by value because the tables hold const records, while message_processor is
// given the data of a record that is not const.
int process(trigtest::Record r, int source = TRIGGER_FROM_MDMLINK) { return message_processor(r.data(), source); }

class MessageProcessorTest : public trigtest::TriggerFixture {
 protected:
  std::vector<std::vector<std::string>> fields(const char* path) {
    std::vector<std::vector<std::string>> out;
    for (const TriggerRecord& r : parse_trigger_file(box_.read(path)).records) out.push_back(r.fields);
    return out;
  }
  // The job file named by filename_to_mdmlink: recipient count, encoding, text, numbers.
  struct Job {
    int32_t count = -1, encoding = -1;
    std::string text;
    std::vector<std::string> numbers;
  };
  // The file starts with three 32-bit integers in host byte order (count, encoding, text length),
  // then the text, then one 51-byte record per number. With the 15 characters of "Meeting at nine"
  // the numbers start at byte 27, and three of them end at byte 180. A file shorter than 12 bytes
  // leaves count at -1, which no expected count matches.
  Job job_file() {
    std::string bytes = box_.read(g_srv.filename_to_mdmlink);
    Job j;
    if (bytes.size() < 12) return j;
    int32_t length = 0;
    std::memcpy(&j.count, bytes.data(), 4);
    std::memcpy(&j.encoding, bytes.data() + 4, 4);
    std::memcpy(&length, bytes.data() + 8, 4);
    j.text = bytes.substr(12, static_cast<size_t>(length));
    // An incomplete record at the end is not read. Each number ends at the first NUL in its
    // record, so the padding is dropped.
    for (size_t at = 12 + static_cast<size_t>(length); at + 51 <= bytes.size(); at += 51)
      j.numbers.emplace_back(bytes.c_str() + at);
    return j;
  }
};

TEST_F(MessageProcessorTest, AddressBookActionsChangeTheBookAndItsFiles) {
  const std::string warden = "+447700900123";
  // One message with the expected return code, and the whole book and the Staff group as they must
  // look afterwards.
  struct Step {
    const char* name;
    trigtest::Record record;
    int action;
    Entries book;
    std::vector<std::string> staff;
  };
  const std::vector<Step> steps = {
      {"add a contact", modem_record("ADDENTRY:Bob:+1 555"), 3, {{"Bob", "+1 555"}}, {}},
      {"add the sender", modem_record("ADDENTRY:Ann", "+1666"), 3, {{"Ann", "+1666"}, {"Bob", "+1 555"}}, {}},
      {"a duplicate changes nothing", modem_record("ADDENTRY:bob:+1 555"), 3,
       {{"Ann", "+1666"}, {"Bob", "+1 555"}}, {}},
      {"a group with a new contact", modem_record(ucs2("ADDGROUP:Staff:Cy:+1777"), "+1", 2), 4,
       {{"Ann", "+1666"}, {"Bob", "+1 555"}, {"Cy", "+1777"}}, {"Cy/+1777"}},
      {"an existing contact by name", modem_record(ucs2("ADDGROUP:Staff:bob"), "+1", 2), 4,
       {{"Ann", "+1666"}, {"Bob", "+1 555"}, {"Cy", "+1777"}}, {"Bob/+1 555", "Cy/+1777"}},
      {"a contact that is not there", modem_record(ucs2("ADDGROUP:Staff:Zed"), "+1", 2), 4,
       {{"Ann", "+1666"}, {"Bob", "+1 555"}, {"Cy", "+1777"}}, {"Bob/+1 555", "Cy/+1777"}},
      {"delete by name and number", modem_record("DELENTRY:Cy:+1777"), 1,
       {{"Ann", "+1666"}, {"Bob", "+1 555"}}, {"Bob/+1 555"}},
      {"delete the group, from a listed sender", modem_record("DELGROUP:staff", warden), 2,
       {{"Ann", "+1666"}, {"Bob", "+1 555"}}, {}},
  };
  // The steps share one address book and depend on their order: Cy, added with the group in the
  // fourth step, is deleted from both book and group in the seventh.
  for (const Step& s : steps) {
    EXPECT_EQ(process(s.record), s.action) << s.name;
    EXPECT_EQ(contacts(), s.book) << s.name;
    EXPECT_EQ(members("Staff"), s.staff) << s.name;
  }
  // An empty member list would also fit a group that is merely empty, so its removal is checked by
  // itself.
  EXPECT_EQ(group_find("Staff"), nullptr);
  // Saved at once: a fresh load finds the same book.
  EXPECT_EQ(box_.read("/var/AddressBook/Address_Book"), "Ann^|^+1666^|^^|^^|^\nBob^|^+1 555^|^^|^^|^\n");
  // Emptying the book in memory first makes sure that the entries compared next come from the
  // file.
  addrbook_clear();
  addrbook_load();
  EXPECT_EQ(contacts(), (Entries{{"Ann", "+1666"}, {"Bob", "+1 555"}}));
  // The deleted group is gone from the broadcast triggers.
  EXPECT_EQ(fields(kTriggerBroadcastFile)[0][4], "Board]|[");
  // Broadcast and action triggers counted apart.
  EXPECT_EQ(counter("/var/run/trig_stat", 0), 0);
  // All eight steps count, including the duplicate and the missing contact that changed nothing.
  EXPECT_EQ(counter("/var/run/trig_stat", 4), 8);
}

TEST_F(MessageProcessorTest, DeleteEntryInItsThreeForms) {
  // The same deletions run with the book sorted by name and then by number, since the key of an
  // entry differs between the two. Book and files are set up again for each pass.
  for (int by_number = 0; by_number < 2; ++by_number) {
    addrbook_clear();
    g_addrbook.sort_by_number = by_number;
    box_.write(kAuthenticateListFile, rec({"Bob", "555"}) + rec({"Warden", "+44 7700 900123"}));
    box_.write(kTriggerBroadcastFile, rec({"enc=0", "2", "FIRE", "Out", "Staff]|[", "YES", "Bob]|[555]|[Me]|[+1999]|["}));
    // Two entries share the name Bob and two share the number 555, so deleting by one field has to
    // remove more than one match without taking the other field's matches along.
    for (auto [name, number] : Entries{{"Bob", "555"}, {"Bob", "556"}, {"Ann", "555"}, {"Me", "+1999"}, {"Cy", "7"}})
      add(name, number);
    EXPECT_EQ(process(modem_record("DELENTRY:Bob")), 10);
    // Both Bobs are gone; Ann, Me and Cy remain, and Ann keeps 555 although it was also a Bob's
    // number.
    EXPECT_EQ(contacts().size(), 3u) << by_number;
    EXPECT_EQ(fields(kAuthenticateListFile).size(), 1u) << by_number;
    // The last field lists names and numbers in turn, and Bob leaves together with his number.
    EXPECT_EQ(fields(kTriggerBroadcastFile)[0][6], "Me]|[+1999]|[") << by_number;
    // An empty name before the semicolon selects by number alone, which removes Ann.
    EXPECT_EQ(process(modem_record("DELENTRY:;555")), 9);
    EXPECT_EQ(process(modem_record("DELENTRY", "+1999")), 9);  // the sender's own contact
    EXPECT_EQ(contacts(), (Entries{{"Cy", "7"}})) << by_number;
    EXPECT_EQ(fields(kTriggerBroadcastFile)[0][5], "YES") << by_number;
    // With its last pair removed the list holds the null marker instead of being empty, and the
    // YES before it stays as it was.
    EXPECT_EQ(fields(kTriggerBroadcastFile)[0][6], "[null]]|[") << by_number;
  }
}

TEST_F(MessageProcessorTest, AddPreconfiguredMessage) {
  EXPECT_EQ(process(modem_record("ADDPRECONFSMS:Running late")), 5);
  // The return code is 5 whether or not the message was stored, so only the file contents below
  // show that the second and third were refused.
  EXPECT_EQ(process(modem_record("ADDPRECONFSMS:running LATE")), 5);  // refused by the store
  EXPECT_EQ(process(modem_record("ADDPRECONFSMS:a ^|^ b")), 5);       // cannot be framed: refused
  EXPECT_EQ(fields(kPreconfSmsFile), (std::vector<std::vector<std::string>>{{"enc=0", "Running late", "[null]]|["}}));
}

TEST_F(MessageProcessorTest, BroadcastSendsToTheSenderFirstThenTheMembers) {
  add("Bob", "+1 555");
  add("Ann", "+1666");
  add("Me", "+15551234");
  ASSERT_EQ(group_add("Staff") != nullptr, true);
  // Me has the same number as the default sender of modem_record, which sets up the duplicate that
  // the job file must not contain.
  for (const char* n : {"Bob", "Ann", "Me"}) ASSERT_EQ(group_add_key("Staff", n), 0);
  ASSERT_NE(group_add("Board"), nullptr);
  g_srv.dispatch_busy = 0;
  EXPECT_EQ(process(modem_record("NEWS")), 0);
  EXPECT_EQ(g_srv.broadcast_outcome, BroadcastOutcome::sent_now);
  EXPECT_EQ(g_srv.dispatch_busy, 1);
  EXPECT_EQ(std::string(g_srv.filename_to_mdmlink).rfind("/tmp/", 0), 0u);
  // The name ends in id 0, modem 0 and priority 3, as a trigger received by modem has no API
  // request id.
  EXPECT_NE(std::string(g_srv.filename_to_mdmlink).find("-0-0-3"), std::string::npos);
  Job j = job_file();
  EXPECT_EQ(j.count, 3);
  EXPECT_EQ(j.encoding, 0);
  EXPECT_EQ(j.text, "Meeting at nine");
  // The sender once, first; the members in job-file order.
  EXPECT_EQ(j.numbers, (std::vector<std::string>{"+15551234", "+1 555", "+1666"}));
  EXPECT_EQ(counter("/var/run/trig_stat", 0), 1);

  // A national sender number is still the sender of a received trigger.
  g_srv.dispatch_busy = 0;
  // This sender matches no member, so the job has four recipients: the sender and the three
  // members.
  EXPECT_EQ(process(modem_record("NEWS", "07700900123")), 0);
  EXPECT_EQ(job_file().numbers.front(), "07700900123");
  EXPECT_EQ(job_file().count, 4);

  // Through the API the request has no sender to add.
  g_srv.dispatch_busy = 0;
  // The id 31 is taken from this path into the job file's name, while the priority there becomes 3
  // instead of the request's 2.
  g_srv.current_request_path = "/tmp/req-31-0-2";
  EXPECT_EQ(process(api_record("NEWS", 2), TRIGGER_FROM_GUI), 0);
  EXPECT_EQ(job_file().count, 3);
  EXPECT_NE(std::string(g_srv.filename_to_mdmlink).find("-31-0-3"), std::string::npos);
}

TEST_F(MessageProcessorTest, BroadcastStoredWhileBusyOrWithoutRecipients) {
  g_srv.dispatch_busy = 1;
  EXPECT_EQ(process(modem_record("NEWS")), 0);
  EXPECT_EQ(g_srv.broadcast_outcome, BroadcastOutcome::stored);
  // The job store took the record file (here without a database: dropped).
  EXPECT_FALSE(box_.exists("/var/run/pending_jobs-0-0-3"));

  g_srv.dispatch_busy = 0;
  // Cleared so that the check below can show that a broadcast without recipients names no job
  // file.
  g_srv.filename_to_mdmlink[0] = '\0';
  EXPECT_EQ(process(api_record("NEWS", 2), TRIGGER_FROM_GUI), 0);  // no groups, no sender
  EXPECT_EQ(g_srv.broadcast_outcome, BroadcastOutcome::no_recipients);
  EXPECT_EQ(g_srv.dispatch_busy, 0);
  EXPECT_STREQ(g_srv.filename_to_mdmlink, "");

  // Every message starts without an outcome: a stale one decides nothing.
  g_srv.broadcast_outcome = BroadcastOutcome::stored;
  EXPECT_EQ(process(modem_record("Hello")), 7);
  EXPECT_EQ(g_srv.broadcast_outcome, BroadcastOutcome::none);
}

TEST_F(MessageProcessorTest, JobReportsRecordTheLastDoneJob) {
  box_.write("/var/config/api.conf", "pdu-status=enable\n");
  EXPECT_EQ(process(report_record("api 17 4")), 8);
  // A report ending in 4 leaves the settings untouched; only the one ending in 0 records job 17 as
  // done.
  EXPECT_EQ(box_.read("/var/config/api.conf"), "pdu-status=enable\n");
  EXPECT_EQ(process(report_record("api 17 0")), 8);
  EXPECT_NE(box_.read("/var/config/api.conf").find("last-done=17"), std::string::npos);
  EXPECT_NE(box_.read("/var/config/api.conf").find("pdu-status=enable"), std::string::npos);
  EXPECT_EQ(counter("/var/run/trig_stat", 4), 0);  // reports are not triggers
}

TEST_F(MessageProcessorTest, ClockIsSetOnceWithCheckedFieldsOnly) {
  // A script stands in for date and appends its arguments to a file, so a second call would show
  // up as a second line.
  box_.write("/bin/date", "#!/bin/sh\necho \"$@\" >> \"$SMSGW_ROOT/var/run/date_args\"\n");
  ASSERT_EQ(::chmod(box_.path("/bin/date").c_str(), 0755), 0);
  std::snprintf(g_srv.received_date, sizeof g_srv.received_date, "%s", "26/12/2");
  std::snprintf(g_srv.received_time, sizeof g_srv.received_time, "%s", "10:11;rm");
  EXPECT_EQ(process(modem_record("TIMESETTINGS_LOOP_BACK_MSG")), 6);
  EXPECT_EQ(g_srv.date_set_flag, 0);  // not a time stamp: the clock is left alone
  EXPECT_FALSE(box_.exists("/var/run/date_args"));

  std::snprintf(g_srv.received_time, sizeof g_srv.received_time, "%s", "10:11:12+");
  EXPECT_EQ(process(modem_record("TIMESETTINGS_LOOP_BACK_MSG")), 6);
  EXPECT_EQ(g_srv.date_set_flag, 1);
  // The flag set by the previous message stops a second setting; the code is now 7, the same as
  // for the ordinary message "Hello" in an earlier test.
  EXPECT_EQ(process(modem_record("TIMESETTINGS_LOOP_BACK_MSG")), 7);
  // The argument is month, day, hour, minute, year and seconds: 26/12/2 with 10:11:12 gives 12 02
  // 10 11 2026 .12, the day padded to two digits.
  EXPECT_EQ(box_.read("/var/run/date_args"), "120210112026.12\n");
}

TEST_F(MessageProcessorTest, GroupRenamedInTheAddressBookIsRenamedInTheTriggers) {
  box_.write(kPreconfSmsFile, rec({"enc=0", "Hi", "Staff]|["}));
  install_trigger_hooks();
  ASSERT_NE(group_add("Staff"), nullptr);
  // The old name is given in lower case and must still match Staff, both in the book and in the
  // trigger files.
  ASSERT_EQ(group_rename("staff", "Crew"), 0);
  EXPECT_EQ(fields(kTriggerBroadcastFile)[0][4], "Crew]|[Board]|[");
  EXPECT_EQ(fields(kPreconfSmsFile)[0][2], "Crew]|[");
  // The hook would outlive this test, so it is taken out again before others run.
  set_group_rename_hook(nullptr);
}

TEST(SetDate, OnlyDecimalFieldsInRange) {
  struct D {
    const char* date;
    const char* time;
    const char* argument;  // nullptr: refused
  };
  // Single digits are padded and the zone offset is dropped without shifting the time: 5/1/2 with
  // 3:4:5-08 gives 01 02 03 04 2005 .05. Second 60 is accepted, but month 13, day 32, hour 24, a
  // three-digit year, a missing or extra field, and characters that are not digits are refused.
  for (D d : std::vector<D>{{"26/12/20", "10:11:12", "122010112026.12"},
                            {"5/1/2", "3:4:5-08", "010203042005.05"},
                            {"26/12/20", "23:59:60+04", "122023592026.60"},
                            {"26/13/20", "10:11:12", nullptr},
                            {"26/12/32", "10:11:12", nullptr},
                            {"26/12/20", "24:00:00", nullptr},
                            {"26/12", "10:11:12", nullptr},
                            {"26/12/20", "10:11", nullptr},
                            {"26/12/20/1", "10:11:12", nullptr},
                            {"2x/12/20", "10:11:12", nullptr},
                            {"26/12/20", "10:11:1$(reboot)", nullptr},
                            {"126/12/20", "10:11:12", nullptr},
                            {"", "", nullptr}}) {
    auto arg = date_argument(d.date, d.time);
    if (d.argument == nullptr) {
      EXPECT_FALSE(arg.has_value()) << d.date << " " << d.time;
    } else {
      // If a valid date is refused, the fallback text appears in the failure message, and it
      // equals none of the expected arguments.
      EXPECT_EQ(arg.value_or("(refused)"), d.argument) << d.date << " " << d.time;
    }
  }
}

}  // namespace
