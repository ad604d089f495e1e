// getactionobject as tables: message records from a modem and from the API
// against the trigger files of the fixture, and the action and object each
// gives.
#include <gtest/gtest.h>
#include <syslog.h>

#include <string>
#include <vector>

#include "msgcore/triggers/action_object.h"
#include "msgcore/triggers/trigger_text.h"
#include "tests/msgcore/trigger_fixture.h"

namespace {

using trigtest::api_record;
using trigtest::modem_record;
using trigtest::Record;
using trigtest::report_record;
using trigtest::ucs2;

// Runs getactionobject over tables of message records and compares the action number and the
// fields it gives back. Plain rows go through check, which compares name, number, group and text;
// broadcasts, API requests and job reports have row types and loops of their own, since they also
// look at the broadcast part, the statistics counters or the job fields. Several tests set g_srv
// first or read it afterwards, because the call takes the request path and the clock flag from
// there and leaves the modem index and the user behind. The last test calls the text helpers
// directly, without the fixture.
struct Case {
  const char* name;
  Record record;
  int source;
  int action;
  std::string obj_name, number, group, text;
};

class GetActionObjectTest : public trigtest::TriggerFixture {
 protected:
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports each row
  // that differs, by its name.
  void check(const std::vector<Case>& cases) {
    // The row is copied because the table is const while the call gets a pointer to the record's
    // own data.
    for (Case c : cases) {
      ActionObject o = getactionobject(c.record.data(), c.source);
      EXPECT_EQ(o.action, c.action) << c.name;
      EXPECT_EQ(o.name, c.obj_name) << c.name;
      EXPECT_EQ(o.number, c.number) << c.name;
      EXPECT_EQ(o.group, c.group) << c.name;
      EXPECT_EQ(o.text, c.text) << c.name;
    }
  }
};

// M marks a record received from a modem, G one from the API. The source matters beyond the text:
// FIRE from a listed modem sender gives a broadcast below, while FIRE through the API gives action
// 7.
constexpr int M = TRIGGER_FROM_MDMLINK;
constexpr int G = TRIGGER_FROM_GUI;
// One DELGROUP row spells this number "+44 7700 900123" and is still accepted, so blanks do not
// count when a sender is looked up.
const std::string kWarden = "+447700900123";  // on the authenticate list

// Action 7 is the outcome for anything refused or not recognised. The fields read before the
// refusal can stay filled: "ADDENTRY:Bob:abc" gives 7 with the name Bob and an empty number,
// whereas a refused DELGROUP leaves even the group empty.
TEST_F(GetActionObjectTest, ActionTriggersFromAModem) {
  // The word in the message may be a shorter beginning of the configured keyword ("add"), but not
  // longer than it ("ADDENTRYX"). A number made of permitted signs is kept as typed, while "x+1y2"
  // comes out as "12", losing its plus along with the letters. DELENTRY picks its action by the
  // parts that are filled: name and number give 1, a number alone 9, a name alone 10, and with no
  // parts at all the sender's number is used. ADDPRECONFSMS takes the rest of the line whole, so
  // the ';' in its text does not split it.
  check({
      {"ADDENTRY alone: the sender under its own number", modem_record("ADDENTRY"), M, 3,
       "+15551234", "+15551234", "", ""},
      {"a shorter beginning in any case", modem_record("add:Bob"), M, 3, "Bob", "+15551234", "", ""},
      {"number with plus, blanks, parentheses, hyphen and dot kept",
       modem_record("ADDENTRY:Bob:+44 (20) 7946-0000.1"), M, 3, "Bob", "+44 (20) 7946-0000.1", "", ""},
      {"number cleaned of letters", modem_record("ADDENTRY;Bob;x+1y2"), M, 3, "Bob", "12", "", ""},
      {"number with nothing left", modem_record("ADDENTRY:Bob:abc"), M, 7, "Bob", "", "", ""},
      {"name with a bracket", modem_record("ADDENTRY:Bo<b:1"), M, 7, "Bo<b", "1", "", ""},
      {"empty name", modem_record("ADDENTRY::123"), M, 7, "", "123", "", ""},
      {"a name the address book cannot keep", modem_record("ADDENTRY:Bob^|:555"), M, 7, "Bob^|", "555", "", ""},
      {"name cut at 50", modem_record("ADDENTRY:" + std::string(60, 'n') + ":5"), M, 3,
       std::string(50, 'n'), "5", "", ""},
      {"the text ends at its line end", modem_record("ADDENTRY:Bob:12\r\nthanks"), M, 3, "Bob", "12", "", ""},
      {"DELENTRY alone: the sender's own contact", modem_record("DELENTRY"), M, 9, "", "+15551234", "", ""},
      {"DELENTRY and a name", modem_record("DELENTRY:Bob Smith"), M, 10, "Bob Smith", "", "", ""},
      {"DELENTRY and a number after ';'", modem_record("DELENTRY:;555"), M, 9, "", "555", "", ""},
      {"DELENTRY and a number after ':'", modem_record("delentry::555"), M, 9, "", "555", "", ""},
      {"DELENTRY name and number", modem_record("DELENTRY:Bob:555"), M, 1, "Bob", "555", "", ""},
      {"DELENTRY and an empty number", modem_record("DELENTRY:;"), M, 7, "", "", "", ""},
      {"DELGROUP from a listed sender", modem_record("DELGROUP:Staff", "+44 7700 900123"), M, 2, "", "",
       "Staff", ""},
      {"DELGROUP from a sender not listed", modem_record("DELGROUP:Staff", "+447700900124"), M, 7, "", "",
       "", ""},
      {"DELGROUP from a sender without digits", modem_record("DELGROUP:Staff", "BANK"), M, 7, "", "", "", ""},
      {"DELGROUP without a name", modem_record("DELGROUP", kWarden), M, 7, "", "", "", ""},
      {"ADDPRECONFSMS", modem_record("ADDPRECONFSMS:See you at 9; bring it"), M, 5, "", "", "",
       "See you at 9; bring it"},
      {"ADDPRECONFSMS without a text", modem_record("ADDPRECONFSMS:"), M, 7, "", "", "", ""},
      {"the clock message needs no trigger", modem_record("TIMESETTINGS_LOOP_BACK_MSG"), M, 6, "", "", "", ""},
      {"an action name is no keyword", modem_record("TRIGGERSMS:x"), M, 7, "", "", "", ""},
      {"a text that matches nothing", modem_record("Hello there"), M, 7, "", "", "", ""},
      {"a keyword longer than the configured one", modem_record("ADDENTRYX:Bob"), M, 7, "", "", "", ""},
      {"an empty message", modem_record(""), M, 7, "", "", "", ""},
      {"separators only", modem_record(":;:"), M, 7, "", "", "", ""},
      {"a 7-bit ADDGROUP finds no trigger of its coding", modem_record("ADDGROUP:Staff"), M, 7, "", "", "", ""},
  });
}

// A trigger matches only a message of its own encoding: ADDENTRY, found in 7-bit text above, is
// not found here, and ADDGROUP is found only here. The fields come back decoded, "Staff" and not
// its hex digits.
TEST_F(GetActionObjectTest, Ucs2MessagesMatchTriggersOfTheirEncoding) {
  const std::string sep = "003A";  // ":" as the modem shows it, upper case
  // A contact after the group is optional, but a number needs a name: "ADDGROUP:Staff::555" has an
  // empty second part and is refused with group and number filled in. A newline inside the group
  // name is kept in the field and makes the name unusable, so "Night\nx" gives 7.
  check({
      {"ADDGROUP and a group", modem_record(ucs2("ADDGROUP") + sep + ucs2("Staff"), "+15551234", 2), M, 4,
       "", "", "Staff", ""},
      {"ADDGROUP, a group, a contact", modem_record(ucs2("ADDGROUP:Staff;Bob:+1 555"), "+15551234", 2), M, 4,
       "Bob", "+1 555", "Staff", ""},
      {"ADDGROUP, a group and a name", modem_record(ucs2("ADDGROUP:Staff:Bob"), "+15551234", 2), M, 4, "Bob",
       "", "Staff", ""},
      {"ADDGROUP, a number without a name", modem_record(ucs2("ADDGROUP:Staff::555"), "+15551234", 2), M, 7,
       "", "555", "Staff", ""},
      {"ADDGROUP alone", modem_record(ucs2("ADDGROUP"), "+15551234", 2), M, 7, "", "", "", ""},
      {"a group name the address book cannot keep", modem_record(ucs2("ADDGROUP:Night\nx"), "+1", 2), M, 7,
       "", "", "Night\nx", ""},
      {"a contact the address book cannot keep", modem_record(ucs2("ADDGROUP:Night:Bob^|"), "+1", 2), M, 7,
       "Bob^|", "", "Night", ""},
      {"a 7-bit trigger is not one of UCS2", modem_record(ucs2("ADDENTRY:Bob"), "+15551234", 2), M, 7, "", "",
       "", ""},
      {"8-bit data finds only triggers of encoding 1", modem_record("ADDENTRY:Bob", "+15551234", 1), M, 7, "",
       "", "", ""},
  });
}

TEST_F(GetActionObjectTest, BroadcastTriggers) {
  // The path is set for the whole table, yet only the API row expects job id 42 from it; the modem
  // rows expect 0, so a path left from an earlier request must not leak into their broadcasts.
  g_srv.current_request_path = "/tmp/req-42-0-3";
  struct B {
    const char* name;
    Record record;
    int source;
    int action;
    // The group list ends each name with "]|[", the last one included, so two groups read
    // "Staff]|[Board]|[".
    std::string sender, text, groups;
    int priority;
    uint32_t job_id;
    int encoding;
  };
  // The "UCS2 twin" row spells NEWS in hex digits and finds another trigger than the 7-bit NEWS,
  // with its own text, group and priority. Its text stays in hex digits, unlike the decoded fields
  // of the action triggers. An API request has the sender "0", and a trigger limited to listed
  // senders refuses it.
  const std::vector<B> cases = {
      {"open trigger", modem_record("NEWS"), M, 0, "+15551234", "Meeting at nine", "Staff]|[Board]|[", 3, 0, 0},
      {"words after the keyword", modem_record("news:whatever"), M, 0, "+15551234", "Meeting at nine",
       "Staff]|[Board]|[", 3, 0, 0},
      {"a listed sender, kept as it came; priority 7 counts as 2", modem_record("FIRE", "+1 555-1234"), M, 0,
       "+1 555-1234", "Leave the building", "Staff]|[", 2, 0, 0},
      {"a sender not listed", modem_record("FIRE", "+15559999"), M, 7, "", "", "", 0, 0, 0},
      {"a keyword without a text", modem_record("EMPTY"), M, 7, "", "", "", 0, 0, 0},
      {"UCS2 twin", modem_record("004E004500570053", "+15551234", 2), M, 0, "+15551234", ucs2("Hi"),
       "Staff]|[", 1, 0, 2},
      {"API broadcast request: job id of the request path", api_record("NEWS", 2), G, 0, "0",
       "Meeting at nine", "Staff]|[Board]|[", 3, 42, 0},
      {"API broadcast of a listed-senders trigger", api_record("FIRE", 2), G, 7, "", "", "", 0, 0, 0},
  };
  for (B c : cases) {
    ActionObject o = getactionobject(c.record.data(), c.source);
    EXPECT_EQ(o.action, c.action) << c.name;
    // A refused row must carry no broadcast at all, so its sender, text and number columns are
    // only fillers.
    if (c.action != 0) {
      EXPECT_FALSE(o.broadcast.has_value()) << c.name;
      continue;
    }
    // ASSERT stops the test here, since the lines below read through the optional and must not do
    // so when it is empty.
    ASSERT_TRUE(o.broadcast.has_value()) << c.name;
    EXPECT_EQ(o.broadcast->sender, c.sender) << c.name;
    EXPECT_EQ(o.broadcast->text, c.text) << c.name;
    EXPECT_EQ(o.broadcast->group_list, c.groups) << c.name;
    EXPECT_EQ(o.broadcast->priority, c.priority) << c.name;
    EXPECT_EQ(o.broadcast->job_id, c.job_id) << c.name;
    EXPECT_EQ(o.broadcast->encoding, c.encoding) << c.name;
  }
}

// A refusal is logged under the identity of the modem that delivered the message, and the
// process's own identity must be back for the next line.
TEST_F(GetActionObjectTest, RefusedBroadcastWritesTheFailLogUnderTheModemsIdentity) {
  platform::open_syslog("modem", 0, LOG_LOCAL0);
  const std::string pid = "[" + std::to_string(::getpid()) + "]: ";
  EXPECT_EQ(getactionobject(modem_record("FIRE", "+1555 0000").data(), M).action, 7);
  EXPECT_EQ(getactionobject(modem_record("FIRE", "+1555 0001", 0, 3).data(), M).action, 7);
  EXPECT_EQ(g_srv.current_modem_index, 3);
  platform::syslog_line(LOG_INFO, "after the trigger");
  const std::string log = box_.syslog();
  // The blank before "modem" is part of the check: "mdmlink3-modem[" contains "modem[" as well,
  // and only the blank tells the plain identity from the prefixed one.
  EXPECT_NE(log.find(" modem" + pid +
                     "info: faillog: [FAILED TO] : TRIGGER : [MSG] : Received Trigger from Unauthentic Number +1555 0000"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("mdmlink3-modem" + pid + "info: faillog: [FAILED TO] : TRIGGER : [MSG] : "
                     "Received Trigger from Unauthentic Number +1555 0001"),
            std::string::npos)
      << log;
  // Without the leading blank this would also pass if the prefix of modem 3 were still in force.
  EXPECT_NE(log.find(" modem" + pid + "info: after the trigger"), std::string::npos) << log;
}

// The counters are not reset between rows, so the expected values are running totals and the order
// of rows matters. The third row adds one to the first counter, the fourth adds one to both,
// giving 2 and 1, and the remaining rows leave them there. Being refused for the sender list, as
// DELGROUP is, does not count.
TEST_F(GetActionObjectTest, ApiRequestsAreCheckedForTheirCategory) {
  struct A {
    const char* name;
    Record record;
    int action;
    int refused, named_broadcast;  // counters at offsets 20 and 16 afterwards
  };
  const std::vector<A> cases = {
      {"action request for an open action", api_record("ADDENTRY:Bob:555", 3), 3, 0, 0},
      {"action request for a listed-senders action", api_record("DELGROUP:Staff", 3), 7, 0, 0},
      {"broadcast request naming an action", api_record("ADDENTRY:Bob:555", 2), 7, 1, 0},
      {"action request naming a broadcast", api_record("NEWS", 3), 7, 2, 1},
      {"request without a category", api_record("ADDENTRY:Bob:555", 4), 7, 2, 1},
      {"encoding 4: UCS2 text", api_record(ucs2("ADDGROUP:Staff"), 3, 4), 4, 2, 1},
  };
  for (A c : cases) {
    EXPECT_EQ(getactionobject(c.record.data(), G).action, c.action) << c.name;
    EXPECT_EQ(counter("/var/config/sms_stats_file", 20), c.refused) << c.name;
    EXPECT_EQ(counter("/var/config/sms_stats_file", 16), c.named_broadcast) << c.name;
  }
}

// A report reads "api", the job id and the state. Reading stops at the first part that is not a
// number: "api 17" keeps the id and gives state -1, and "api x 1" gives id 0 and state -1 although
// a 1 follows. The id 4294967295 needs the full unsigned 32-bit range.
TEST_F(GetActionObjectTest, JobReportsAndTheClockFlag) {
  struct R {
    const char* text;
    unsigned int id;
    int state;
  };
  for (R r : std::vector<R>{{"api 17 0", 17, 0}, {"api 4294967295 -1", 4294967295u, -1},
                           {"api 9 4", 9, 4}, {"api 17", 17, -1}, {"api x 1", 0, -1}}) {
    ActionObject o = getactionobject(report_record(r.text).data(), M);
    EXPECT_EQ(o.action, 8) << r.text;
    EXPECT_EQ(o.job_id, r.id) << r.text;
    EXPECT_EQ(o.job_state, r.state) << r.text;
  }
  // With the flag set, the clock message that gave action 6 in the first table gives 7.
  g_srv.date_set_flag = 1;
  EXPECT_EQ(getactionobject(modem_record("TIMESETTINGS_LOOP_BACK_MSG").data(), M).action, 7);
}

// "Hello" matches no trigger, so the modem index and the user are set even for a message that
// leads to no action; the user "alice" of an earlier request is replaced.
TEST_F(GetActionObjectTest, ReceivedMessagesSetTheModemAndTheUser) {
  std::snprintf(g_srv.current_user, sizeof g_srv.current_user, "%s", "alice");
  getactionobject(modem_record("Hello", "+1", 0, 2).data(), M);
  EXPECT_EQ(g_srv.current_modem_index, 2);
  EXPECT_STREQ(g_srv.current_user, "admin");
}

TEST(TriggerText, Ucs2SeparatorsAndCharacters) {
  // Four hex digits make one character. 003A and 003b become ':' and ';' in either letter case,
  // while the groups around them stay in hex.
  EXPECT_EQ(rewrite_ucs2_separators("0041003A0042003b0043"), "0041:0042;0043");
  EXPECT_EQ(rewrite_ucs2_separators("0041003a00"), "0041:00");  // a short tail stays
  EXPECT_EQ(rewrite_ucs2_separators("10030a00"), "10030a00");   // only whole groups count
  // Only the low byte of a group is kept: 0101 gives \x01 and 00E9 gives \xe9.
  EXPECT_EQ(ucs2_to_text("0042006F00620020010100E9"), "Bob \x01\xe9");
  // 0042 gives 'B', the groups 0000 and zz41 add nothing, and 006f gives 'o'.
  EXPECT_EQ(ucs2_to_text("00420000zz41006f"), "Bo");
  EXPECT_EQ(ucs2_to_text(std::string(300 * 4, '0').replace(0, 4, "0041")), "A");
  // The output stops at 280 characters, although 300 were given.
  EXPECT_EQ(ucs2_to_text(ucs2(std::string(300, 'x'))).size(), 280u);

  // Separators before the keyword are skipped, but the one after it stays at the front of rest,
  // which is the form TriggerParts takes.
  TriggerWords w = split_trigger_words("::ADD:Bob;1");
  EXPECT_EQ(w.name, "ADD");
  EXPECT_EQ(w.rest, ":Bob;1");
  w = split_trigger_words("NEWS");
  EXPECT_EQ(w.name, "NEWS");
  EXPECT_EQ(w.rest, "");
  TriggerParts parts(":a;b:c d");
  std::string part;
  // Looking at the rest of the line consumes nothing: the next call still gives "a". A blank is no
  // separator, so "c d" is one part.
  EXPECT_EQ(parts.rest_of_line(), "a;b:c d");
  ASSERT_TRUE(parts.next(&part));
  EXPECT_EQ(part, "a");
  EXPECT_EQ(parts.rest_of_line(), "b:c d");
  ASSERT_TRUE(parts.next(&part));
  ASSERT_TRUE(parts.next(&part));
  EXPECT_EQ(part, "c d");
  EXPECT_FALSE(parts.next(&part));
}

}  // namespace
