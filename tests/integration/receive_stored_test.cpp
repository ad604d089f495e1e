// Stored messages: announced ones ("+CMTI:") and those found by the sweep are
// read, reported to the server socket and deleted; in text and PDU format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/integration/receive_gateway.h"

namespace {

using recvit::Gateway;

class Stored : public ::testing::TestWithParam<bool> {
 protected:
  bool pdu() const { return GetParam(); }
  std::string sender(const std::string& number) const {
    return pdu() && number[0] == '+' ? number.substr(1) : number;
  }
  std::string datagram(const std::string& from, const std::string& text) const {
    return "SMSG0^|^" + sender(from) + "^|^26/03/05^|^12:34:56^|^" + text + "^|^0^|^";
  }
};

const char* kStamp = "scts=26/03/05,12:34:56+04";

TEST_P(Stored, AnnouncedMessageReadReportedDeleted) {
  Gateway gw(pdu());
  ASSERT_TRUE(gw.ready());
  const std::string before = gw.sim.command("storage SM");
  gw.sim.command(std::string("inject from=+15551234567 how=store ") + kStamp + " Kept for later");
  EXPECT_EQ(gw.messages(1, 15), std::vector<std::string>{datagram("+15551234567", "Kept for later")});
  EXPECT_TRUE(gw.wait_commands("AT+CMGR=1", 1, 5));
  EXPECT_TRUE(gw.wait_commands("AT+CMGD=1", 1, 5));
  EXPECT_EQ(gw.sim.command("storage SM"), before);
  EXPECT_TRUE(gw.box.wait_syslog(
      "recvlog: [RECV FROM] : " + sender("+15551234567") + " : [MSG] : Kept for later", 5));
}

TEST_P(Stored, SweepFindsSimThenModemMemory) {
  // The sweep comes 1200 s after start-up: a high time scale brings it soon.
  Gateway gw(pdu(), 200);
  ASSERT_TRUE(gw.ready());
  const std::string empty_sm = gw.sim.command("storage SM");
  const std::string empty_me = gw.sim.command("storage ME");
  gw.sim.command("set cpms SM,SM,ME");
  gw.sim.command(std::string("inject from=+15552220000 how=silent ") + kStamp + " in memory");
  gw.sim.command("set cpms SM,SM,SM");
  gw.sim.command(std::string("inject from=+15551110000 how=silent ") + kStamp + " on the SIM");
  ASSERT_NE(gw.sim.command("storage ME"), empty_me);
  EXPECT_EQ(gw.messages(2, 30), (std::vector<std::string>{datagram("+15551110000", "on the SIM"),
                                                          datagram("+15552220000", "in memory")}));
  EXPECT_EQ(gw.sim.command("storage SM"), empty_sm);
  EXPECT_EQ(gw.sim.command("storage ME"), empty_me);
  EXPECT_TRUE(gw.box.wait_syslog("Process all messages stored on SIM.", 5));
  EXPECT_TRUE(gw.box.wait_syslog("Process all messages stored on Flash.", 5));
  EXPECT_EQ(gw.box.syslog_count("recvlog: [RECV FROM] : "), 2u);
  EXPECT_GE(gw.count_commands(pdu() ? "AT+CMGL=4" : "AT+CMGL=\"ALL\""), 2);
}

// A message stored while no modem process ran was never announced: the next
// process finds it at its start-up, not a whole sweep period later.
TEST_P(Stored, StoredWhileNoProcessRanFoundAtStartUp) {
  Gateway gw(pdu());
  ASSERT_TRUE(gw.ready());
  gw.box.stop(gw.mdm);
  gw.sim.command(std::string("inject from=+15553330000 how=silent ") + kStamp + " while away");
  gw.mdm = gw.box.start({"/bin/mdmlink", "/dev/ttyS0"}, "mdmlink-2");
  EXPECT_EQ(gw.messages(1, 20), std::vector<std::string>{datagram("+15553330000", "while away")});
}

TEST_P(Stored, StoredMmsDeletedUnreported) {
  Gateway gw(pdu());
  ASSERT_TRUE(gw.ready());
  const std::string before = gw.sim.command("storage SM");
  gw.sim.command(std::string("inject from=+15551234567 how=store coding=8bit dcs=245 udh=7,1,1 ") +
                 kStamp + " hex=00010203");
  EXPECT_TRUE(gw.wait_commands("AT+CMGD=1", 1, 15));
  EXPECT_EQ(gw.sim.command("storage SM"), before);
  gw.sim.command(std::string("inject from=+15551234567 how=cmt ") + kStamp + " next");
  EXPECT_EQ(gw.messages(1, 10), std::vector<std::string>{datagram("+15551234567", "next")});
}

// A listed message's text is data: a second message whose text is "OK" ends
// nothing; every message is read, reported and deleted in the one sweep.
TEST_P(Stored, ListingWhoseSecondTextIsOkIsReadWhole) {
  Gateway gw(pdu(), 200);
  ASSERT_TRUE(gw.ready());
  const std::string empty_sm = gw.sim.command("storage SM");
  const std::string listing = pdu() ? "AT+CMGL=4" : "AT+CMGL=\"ALL\"";
  const int at_start = gw.count_commands(listing);  // the start-up sweep's
  for (const char* text : {"first", "OK", "+CMGL: 9,\"REC UNREAD\"\\r\\nERROR", "last"}) {
    gw.sim.command(std::string("inject from=+15551110000 how=silent ") + kStamp + " " + text);
  }
  std::vector<std::string> got;
  std::string d;
  while (got.size() < 4 && gw.next_message(&d, 30)) got.push_back(d);
  // All of them in the first sweep (the SIM, then the modem memory).
  EXPECT_LE(gw.count_commands(listing) - at_start, 2);
  EXPECT_EQ(got, (std::vector<std::string>{datagram("+15551110000", "first"), datagram("+15551110000", "OK"),
                                           datagram("+15551110000", "+CMGL: 9,\"REC UNREAD\"\r\nERROR"),
                                           datagram("+15551110000", "last")}));
  // The last message is reported before its deletion reaches the modem.
  EXPECT_TRUE(harness::Sandbox::wait_for([&] { return gw.sim.command("storage SM") == empty_sm; }, 15))
      << gw.sim.command("storage SM");
  EXPECT_EQ(gw.count_commands("AT+CMGR=9"), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, Stored, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Pdu" : "Text");
                         });

TEST(StoredText, ModemThatLostHeaderValuesIsReinitialisedAndReadAgain) {
  Gateway gw(false, 50);
  ASSERT_TRUE(gw.ready());
  // The modem drops its AT+CSDH=1 setting: the signal command, sent at the next
  // signal reading, switches the header values off.
  harness::UdpPeer peer(gw.box);
  ASSERT_TRUE(peer.send_to(40403, "cmd signal_strength_cmd AT+CSDH=0"));
  ASSERT_TRUE(gw.sim.wait_for_command("AT+CSDH=0", 20));
  const int init_rounds = gw.count_commands("AT+CSDH=1");
  gw.sim.command(std::string("inject from=+15551234567 how=store ") + kStamp + " short header");
  EXPECT_EQ(gw.messages(1, 20),
            std::vector<std::string>{
                "SMSG0^|^+15551234567^|^26/03/05^|^12:34:56^|^short header^|^0^|^"});
  EXPECT_GT(gw.count_commands("AT+CSDH=1"), init_rounds);
  EXPECT_GE(gw.count_commands("AT+CMGR=1"), 2);
  EXPECT_TRUE(gw.box.wait_syslog("Parse Error, modem is set to AT+CSDH=0!", 5));
  EXPECT_TRUE(gw.box.wait_syslog("Parse Error. Modem must have reset.", 5));
}

TEST(StoredText, PreferredStorageMovedToSimAtStartUp) {
  Gateway gw(false, 20, {"--cpms", "ME,ME,ME"});
  ASSERT_TRUE(gw.ready());
  EXPECT_TRUE(gw.wait_commands("AT+CPMS=\"SM\",\"SM\",\"SM\"", 1, 5));
  EXPECT_TRUE(gw.wait_commands("AT&W", 1, 5));
  // Received messages are stored on the SIM from now on; reading went back to
  // the storage it used before (the modem memory at start-up), and the sweep
  // that ends the start-up leaves it on the SIM.
  const std::string state = gw.sim.command("state");
  const size_t at = state.find("cpms=");
  ASSERT_NE(at, std::string::npos) << state;
  EXPECT_EQ(state.substr(at, state.find(' ', at) - at), "cpms=SM,SM,SM") << state;
  const std::string log = gw.sim.command("log");
  EXPECT_LT(log.find("< AT+CPMS=\"SM\",\"SM\",\"SM\""), log.find("< AT+CMGL=")) << log;
}

}  // namespace
