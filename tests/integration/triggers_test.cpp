// Trigger messages end to end: the simulated modem delivers them, the real
// mdmlink reads them, msgcore runs their actions, and what is to be sent goes
// out through mdmlink to the simulated network.
#include <signal.h>

#include "tests/integration/trigger_gateway.h"

namespace trigit {
namespace {

using harness::Sandbox;

class TriggerTest : public TriggerGateway {};

TEST_F(TriggerTest, BroadcastFromAListedSenderGoesToTheSenderFirstThenTheGroup) {
  start_gateway();
  receive(kWarden, "FIRE");
  EXPECT_EQ(last_action(), 0);
  ASSERT_TRUE(wait_sent(3)) << log();
  EXPECT_EQ(sent_to(), (std::vector<std::string>{kWarden, kBob, kAnn}));
  for (const std::string& line : sent()) EXPECT_EQ(sendit::sent_fields(line)["text"], "Leave the building");
  // The outbox writer has the broadcast's record.
  EXPECT_TRUE(harness::wait_standin(box_, "outbox-writer", "add /var/tmp/", 10));

  // A sender not on the trigger's list: nothing sent, one fail-log line.
  receive(kStranger, "fire");
  EXPECT_EQ(last_action(), 7);
  EXPECT_TRUE(box_.wait_syslog("faillog: [FAILED TO] : TRIGGER : [MSG] : Received Trigger from Unauthentic Number "
                               "+15550007999",
                               10))
      << box_.syslog();
  // An open trigger whose group has no members goes to its sender only.
  ASSERT_TRUE(idle()) << log();
  receive(kStranger, "NOBODY");
  EXPECT_EQ(last_action(), 0);
  ASSERT_TRUE(wait_sent(4)) << log();
  ::usleep(500 * 1000);
  EXPECT_EQ(sent_to(3), (std::vector<std::string>{kStranger}));
  // ...and the server goes on handing requests to mdmlink.
  EXPECT_TRUE(idle()) << log();
}

TEST_F(TriggerTest, Ucs2TriggerWorksLikeItsSevenBitTwin) {
  start_gateway();
  receive(kStranger, "NEWS");
  ASSERT_TRUE(wait_sent(3)) << log();
  ASSERT_TRUE(idle()) << log();
  receive(kStranger, "NEWS", "ucs2");
  EXPECT_EQ(last_action(), 0);
  ASSERT_TRUE(wait_sent(6)) << log();
  std::vector<std::string> all = sent();
  EXPECT_EQ(sent_to(0), (std::vector<std::string>{kStranger, kBob, kAnn, kStranger, kBob, kAnn}));
  for (size_t i = 0; i < all.size(); ++i) {
    auto f = sendit::sent_fields(all[i]);
    EXPECT_EQ(f["text"], "Meeting at nine") << all[i];
    EXPECT_EQ(f["alphabet"], i < 3 ? "7bit" : "ucs2") << all[i];
  }
}

TEST_F(TriggerTest, Ucs2ActionTriggerWorksLikeItsSevenBitTwin) {
  start_gateway();
  receive(kStranger, "ADDGROUP:Night:Cy:+15550003003");
  EXPECT_EQ(last_action(), 4);
  // The same action configured for UCS2 messages (the web interface stores
  // the keyword as UCS2 hexadecimal text).
  box_.write_file("/var/config/trigger_ctrl", rec({"enc=2", ucs2("ADDGROUP"), "ADDGROUP", "NO"}));
  receive(kStranger, "ADDGROUP:Night:Dee:+15550004004", "ucs2");
  EXPECT_EQ(last_action(), 4);
  receive(kStranger, "ADDGROUP:Night:Eve:+15550005005");  // a 7-bit message no longer matches
  EXPECT_EQ(last_action(), 7);
  EXPECT_EQ(box_.read_file("/var/AddressBook/Address_Book"),
            std::string("Ann^|^") + kAnn + "^|^^|^2,^|^\nBob^|^" + kBob +
                "^|^^|^2,^|^\nCy^|^+15550003003^|^^|^1,^|^\nDee^|^+15550004004^|^^|^1,^|^\n");
}

TEST_F(TriggerTest, AddressBookChangesBySmsReachTheFilesAndSurviveARestart) {
  start_gateway();
  const struct {
    const char* from;
    const char* text;
    int action;
  } messages[] = {
      {kStranger, "ADDENTRY:Cy:+1 (555) 000-3003", 3},
      {kStranger, "ADDENTRY", 3},  // the sender under its own number
      {kStranger, "addgroup:Night:Cy:+1 (555) 000-3003", 4},
      {kStranger, "ADDGROUP;Night;Bob", 4},
      {kStranger, "ADDPRECONFSMS:On my way", 5},
      {kStranger, "DELENTRY:Ann", 10},
      {kStranger, "DELENTRY:;+15550002001", 9},  // Bob, by number
      {kStranger, "DELENTRY", 9},                // the sender's own contact
      {kStranger, "DELGROUP:Staff", 7},          // not on the list: refused
      {kWarden, "DELGROUP:Staff", 2},
  };
  for (const auto& m : messages) {
    receive(m.from, m.text);
    EXPECT_EQ(last_action(), m.action) << m.text;
  }
  // Groups added one by one go before the first that sorts after them.
  const std::string book = "Cy^|^+1 (555) 000-3003^|^^|^1,^|^\n";
  EXPECT_EQ(box_.read_file("/var/AddressBook/Address_Book"), book);
  EXPECT_EQ(box_.read_file("/var/AddressBook/groups"), "Night\nEmpty\n");
  EXPECT_EQ(box_.read_file("/var/config/preconf_sms"), rec({"enc=0", "On my way", "[null]]|["}));
  // The deleted group is gone from the broadcast triggers that named it.
  const std::string broadcasts = box_.read_file("/var/config/trigger_broadcast");
  EXPECT_EQ(broadcasts.find("Staff]|["), std::string::npos) << broadcasts;
  EXPECT_NE(broadcasts.find("Empty]|["), std::string::npos) << broadcasts;
  EXPECT_TRUE(sent().empty());  // received messages get no reply

  // A new server finds what the messages changed: a further change is saved with it.
  restart_gateway();
  receive(kStranger, "ADDENTRY:Dee:+15550004004");
  EXPECT_EQ(box_.read_file("/var/AddressBook/Address_Book"), book + "Dee^|^+15550004004^|^^|^^|^\n");
}

TEST_F(TriggerTest, TimeSettingMessageSetsTheClockOnceThroughTheClockSetter) {
  start_gateway();
  receive(kStranger, "TIMESETTINGS_LOOP_BACK_MSG", "7bit", "scts=26/12/20,10:11:12+04");
  EXPECT_EQ(last_action(), 6);
  ASSERT_TRUE(harness::wait_standin(box_, "date", "ran args=[122010112026.12]", 10)) << log();
  receive(kStranger, "TIMESETTINGS_LOOP_BACK_MSG", "7bit", "scts=27/01/02,03:04:05+00");
  EXPECT_EQ(last_action(), 7);
  ::usleep(300 * 1000);
  EXPECT_EQ(harness::standin_events(box_, "date"), (std::vector<std::string>{"ran args=[122010112026.12]"}));
  EXPECT_NE(log().find("date 122010112026.12"), std::string::npos);
}

TEST_F(TriggerTest, BroadcastWhileMdmlinkIsBusyIsStoredAndSentLater) {
  start_gateway();
  sim_->command("set send-delay 20");  // half a second a message: mdmlink stays busy
  receive(kWarden, "FIRE");
  EXPECT_EQ(last_action(), 0);
  receive(kStranger, "NEWS");  // mdmlink still holds the FIRE job
  EXPECT_EQ(last_action(), 0);
  EXPECT_TRUE(wait_log("Process jobs command from SMS Server: [ISABROADCASTTRIGGER 0 /tmp/smsjob", 60)) << log();
  ASSERT_TRUE(wait_sent(6)) << log();
  EXPECT_EQ(sent_to(), (std::vector<std::string>{kWarden, kBob, kAnn, kStranger, kBob, kAnn}));
  std::vector<std::string> all = sent();
  EXPECT_EQ(sendit::sent_fields(all[3])["text"], "Meeting at nine");
  // The job went through the database: nothing of it is left there.
  EXPECT_TRUE(idle()) << log();
  EXPECT_EQ(log_count("Process jobs command from SMS Server: [ISABROADCASTTRIGGER"), 1u);
}

TEST_F(TriggerTest, ApiTriggerRequestsGetTheirStatuses) {
  start_gateway();
  struct Request {
    const char* kind;
    uint32_t id;
    const char* text;
    int status;
  };
  const Request requests[] = {
      {"api2", 11, "NOBODY", 611},               // no members, no sender
      {"api2", 12, "FIRE", 611},                 // listed senders only
      {"api2", 13, "ADDENTRY:Zed:+15550006006", 611},  // an action asked for as a broadcast
      {"api3", 14, "NEWS", 610},                 // a broadcast asked for as an action
      {"api3", 15, "DELGROUP:Staff", 610},       // listed senders only
      {"api3", 16, "ADDENTRY:Zed:+15550006006", 0},
  };
  for (const Request& r : requests) {
    EXPECT_EQ(api_trigger(r.kind, r.id, r.text), "OK") << r.text;
    EXPECT_TRUE(harness::Sandbox::wait_for([&] { return status_of(r.id) == r.status; }, 10))
        << r.text << ": " << status_of(r.id) << "\n" << log();
    EXPECT_FALSE(box_.exists("/tmp/trigreq-" + std::to_string(r.id) + "-0-2")) << r.text;
  }
  EXPECT_NE(box_.read_file("/var/AddressBook/Address_Book").find("Zed^|^+15550006006^|^"), std::string::npos);
  EXPECT_TRUE(sent().empty());

  // A broadcast that goes out: taken (2), then the modem's final state (0).
  EXPECT_EQ(api_trigger("api2", 17, "NEWS"), "OK");
  ASSERT_TRUE(wait_sent(2)) << log();
  EXPECT_EQ(sent_to(), (std::vector<std::string>{kBob, kAnn}));
  EXPECT_TRUE(harness::Sandbox::wait_for([&] { return status_of(17) == 0; }, 30)) << status_of(17) << log();
  EXPECT_NE(log().find("Changing job status. Msg ID: 17, Status: 2"), std::string::npos);
}

}  // namespace
}  // namespace trigit
