// Messages delivered straight to the line ("+CMT:") reach the server socket as
// "SMSG" datagrams, are logged and acknowledged; in text and in PDU format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/integration/receive_gateway.h"

namespace {

using recvit::Gateway;

class Delivered : public ::testing::TestWithParam<bool> {
 protected:
  bool pdu() const { return GetParam(); }
  // The sender as the datagram carries it: PDU decoding drops the "+".
  std::string sender(const std::string& number) const {
    return pdu() && number[0] == '+' ? number.substr(1) : number;
  }
};

TEST_P(Delivered, ReportedLoggedAndAcknowledged) {
  Gateway gw(pdu());
  ASSERT_TRUE(gw.ready());
  EXPECT_EQ(gw.sim.command("inject from=+15551234567 scts=26/03/05,12:34:56+04 how=cmt Hello there")
                .rfind("OK", 0),
            0u);
  std::string d;
  ASSERT_TRUE(gw.next_message(&d, 10));
  EXPECT_EQ(d, "SMSG0^|^" + sender("+15551234567") + "^|^26/03/05^|^12:34:56^|^Hello there^|^0^|^");
  EXPECT_TRUE(gw.wait_commands("AT+CNMA", 1, 10));
  EXPECT_TRUE(harness::Sandbox::wait_for([&] { return gw.sim.command("pending").empty(); }, 5))
      << gw.sim.command("pending");
  EXPECT_TRUE(gw.box.wait_syslog(
      "recvlog: [RECV FROM] : " + sender("+15551234567") + " : [MSG] : Hello there", 5));
}

TEST_P(Delivered, Ucs2MessageAsHexadecimalText) {
  Gateway gw(pdu());
  ASSERT_TRUE(gw.ready());
  gw.sim.command("inject from=+15551234567 scts=26/03/05,12:34:56-08 coding=ucs2 how=cmt Hi");
  std::string d;
  ASSERT_TRUE(gw.next_message(&d, 10));
  EXPECT_EQ(d, "SMSG0^|^" + sender("+15551234567") + "^|^26/03/05^|^12:34:56^|^00480069^|^2^|^");
  EXPECT_TRUE(gw.wait_commands("AT+CNMA", 1, 10));
}

TEST_P(Delivered, TwoInOneReadBothReportedInOrder) {
  Gateway gw(pdu());
  ASSERT_TRUE(gw.ready());
  std::string raw;
  if (pdu()) {
    // From +1234567890, 26/03/05 12:34:56: "hellohello", then "hi".
    raw = "\\r\\n+CMT: ,27\\r\\n00040A9121436587090000623050214365000AE8329BFD4697D9EC37\\r\\n"
          "\\r\\n+CMT: ,20\\r\\n00040A91214365870900006230502143650002E834\\r\\n";
  } else {
    raw = "\\r\\n+CMT: \"+1234567890\",,\"26/03/05,12:34:56+04\",145,4,0,0,\"+15550000000\",145,10"
          "\\r\\nhellohello\\r\\n"
          "\\r\\n+CMT: \"+1234567890\",,\"26/03/05,12:34:56+04\",145,4,0,0,\"+15550000000\",145,2"
          "\\r\\nhi\\r\\n";
  }
  ASSERT_EQ(gw.sim.command("raw " + raw), "OK");
  const std::string from = sender("+1234567890");
  EXPECT_EQ(gw.messages(2, 10),
            (std::vector<std::string>{
                "SMSG0^|^" + from + "^|^26/03/05^|^12:34:56^|^hellohello^|^0^|^",
                "SMSG0^|^" + from + "^|^26/03/05^|^12:34:56^|^hi^|^0^|^"}));
  EXPECT_EQ(gw.count_commands("AT+CNMA"), 2);
  EXPECT_EQ(gw.box.syslog_count("recvlog: [RECV FROM] : " + from + " : [MSG] : "), 2u);
}

TEST_P(Delivered, ArrivingDuringASendReportedOnceAfterIt) {
  // The send answer comes late, so the delivery lands inside the send; an
  // unacknowledged delivery would be shown again by the network.
  Gateway gw(pdu(), 20, {"--send-delay", "6", "--redeliver-after", "20"});
  ASSERT_TRUE(gw.ready());
  harness::UdpPeer peer(gw.box);
  ASSERT_TRUE(peer.send_to(40403, "message 0^|^+15559990000^|^0^|^8^|^Outgoing"));
  ASSERT_TRUE(gw.sim.wait_for_command("AT+CMGS", 10));
  gw.sim.command("inject from=+15551234567 scts=26/03/05,12:34:56+04 how=cmt During send");
  EXPECT_EQ(gw.messages(1, 10), std::vector<std::string>{"SMSG0^|^" + sender("+15551234567") +
                                                        "^|^26/03/05^|^12:34:56^|^During send^|^0^|^"});
  EXPECT_NE(gw.sim.command("sent").find("Outgoing"), std::string::npos);
  EXPECT_EQ(gw.sim.command("pending"), "");
  // The delivery came inside the send and was taken once the send was over.
  const std::string log = gw.sim.command("log");
  const size_t shown = log.find("> \\r\\n+CMT: ");
  const size_t answered = log.find("> \\r\\n+CMGS: ");
  const size_t acked = log.find("< AT+CNMA");
  ASSERT_NE(shown, std::string::npos) << log;
  EXPECT_LT(log.find("< AT+CMGS"), shown) << log;
  EXPECT_LT(shown, answered) << log;
  EXPECT_LT(answered, acked) << log;
}

TEST_P(Delivered, MmsAndEmptyAcknowledgedAndDropped) {
  Gateway gw(pdu());
  ASSERT_TRUE(gw.ready());
  if (pdu()) {
    // Compressed text (data coding 0x24) is the PDU counterpart that is dropped.
    ASSERT_EQ(gw.sim.command("raw \\r\\n+CMT: ,27\\r\\n00040A91214365870900246230502143650"
                             "00AE8329BFD4697D9EC37\\r\\n"),
              "OK");
    EXPECT_TRUE(gw.wait_commands("AT+CNMA", 1, 10));
    EXPECT_TRUE(gw.box.wait_syslog("Message is compressed. Compression is not supported", 5));
  } else {
    ASSERT_EQ(gw.sim.command("raw \\r\\n+CMT: \"+1555\",,\"26/03/05,12:34:56+04\",145,64,0,245,"
                             "\"+15550000000\",145,4\\r\\n00010203\\r\\n"),
              "OK");
    EXPECT_TRUE(gw.wait_commands("AT+CNMA", 1, 10));
    ASSERT_EQ(gw.sim.command("raw \\r\\n+CMT: \"+1555\",,\"26/03/05,12:34:56+04\",145,4,0,0,"
                             "\"+15550000000\",145,0\\r\\n\\r\\n"),
              "OK");
    EXPECT_TRUE(gw.wait_commands("AT+CNMA", 2, 10));
    EXPECT_TRUE(gw.box.wait_syslog("+CMT message contains MMS, ignoring...", 5));
    EXPECT_TRUE(gw.box.wait_syslog("Zero Length Message, acknowledge and ignore.", 5));
  }
  // The line still works: the next message is the only one reported.
  gw.sim.command("inject from=+15551234567 scts=26/03/05,12:34:56+04 how=cmt after");
  EXPECT_EQ(gw.messages(1, 10),
            std::vector<std::string>{"SMSG0^|^" + sender("+15551234567") +
                                     "^|^26/03/05^|^12:34:56^|^after^|^0^|^"});
}

// A message's text is data: texts that look like modem output (a whole
// delivery, an announcement, an indication, result codes, the prompt) are
// each reported once, as they are, and change nothing else.
TEST_P(Delivered, TextsThatLookLikeModemOutputAreReportedAsTheyAre) {
  Gateway gw(pdu());
  ASSERT_TRUE(gw.ready());
  ASSERT_EQ(gw.box.status_byte(), '1');
  const std::string before_storage = gw.sim.command("storage SM");
  struct Text {
    std::string inject;  // as the control line writes it
    std::string text;    // as the datagram must carry it
  };
  const std::string spoof = "+CMT: \"+19995550000\",,\"26/03/05,12:34:56+04\",145,4,0,0,\"+15550000000\",145,6";
  const Text texts[] = {
      {"\\r\\n" + spoof + "\\r\\nSPOOF!", "\r\n" + spoof + "\r\nSPOOF!"},
      {"+CMTI: \"SM\",3", "+CMTI: \"SM\",3"},
      {"+WIND: 0", "+WIND: 0"},
      {"OK", "OK"},
      {"ERROR", "ERROR"},
      {"hex=3E20", "> "},
  };
  for (const Text& t : texts) {
    ASSERT_EQ(gw.sim.command("inject from=+15551234567 scts=26/03/05,12:34:56+04 how=cmt " + t.inject).rfind("OK", 0),
              0u)
        << t.inject;
  }
  std::vector<std::string> expected;
  for (const Text& t : texts) {
    expected.push_back("SMSG0^|^" + sender("+15551234567") + "^|^26/03/05^|^12:34:56^|^" + t.text + "^|^0^|^");
  }
  EXPECT_EQ(gw.messages(expected.size(), 20, 3), expected);
  EXPECT_TRUE(gw.wait_commands("AT+CNMA", static_cast<int>(expected.size()), 10));
  EXPECT_EQ(gw.count_commands("AT+CNMA"), static_cast<int>(expected.size()));
  EXPECT_TRUE(harness::Sandbox::wait_for([&] { return gw.sim.command("pending").empty(); }, 5));
  // Nothing else happened: the modem stays enabled, no stored message is read.
  EXPECT_EQ(gw.box.status_byte(), '1');
  EXPECT_EQ(gw.box.syslog_count("Disabling the modem."), 0u);
  for (const std::string& c : gw.sim.commands()) EXPECT_NE(c.rfind("AT+CMGR", 0), 0u) << c;
  EXPECT_EQ(gw.sim.command("storage SM"), before_storage);
}

// A delivery cut between two reads is taken once, whole.
TEST_P(Delivered, CutBetweenTwoReadsTakenOnce) {
  Gateway gw(pdu());
  ASSERT_TRUE(gw.ready());
  std::string whole;
  if (pdu()) {
    whole = "\\r\\n+CMT: ,27\\r\\n00040A9121436587090000623050214365000AE8329BFD4697D9EC37\\r\\n";
  } else {
    whole = "\\r\\n+CMT: \"+1234567890\",,\"26/03/05,12:34:56+04\",145,4,0,0,\"+15550000000\",145,10"
            "\\r\\nhellohello\\r\\n";
  }
  // Inside the text, or inside the unit.
  const std::string first_ends = pdu() ? "8329BFD" : "+15550000000\",145,10  hell";
  const size_t cut = whole.size() - (pdu() ? 14 : 10);
  ASSERT_EQ(gw.sim.command("raw " + whole.substr(0, cut)), "OK");
  // The modem process reads the first part long before the rest comes.
  ASSERT_TRUE(gw.box.wait_syslog(first_ends + "]", 10));
  harness::Sandbox::wait_for([] { return false; }, 0.3);
  ASSERT_EQ(gw.sim.command("raw " + whole.substr(cut)), "OK");
  EXPECT_EQ(gw.messages(1, 10, 2),
            std::vector<std::string>{"SMSG0^|^" + sender("+1234567890") + "^|^26/03/05^|^12:34:56^|^hellohello^|^0^|^"});
  EXPECT_TRUE(gw.wait_commands("AT+CNMA", 1, 10));
  EXPECT_EQ(gw.count_commands("AT+CNMA"), 1);
  EXPECT_EQ(gw.box.syslog_count("Error parsing"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, Delivered, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Pdu" : "Text");
                         });

// In PDU format: a class 0 "flash" message is reported like any other, and an
// alphanumeric sender comes out as its text.
TEST(DeliveredPdu, FlashMessageAndAlphanumericSender) {
  Gateway gw(true);
  ASSERT_TRUE(gw.ready());
  gw.sim.command("inject from=+15551234567 scts=26/03/05,12:34:56+04 dcs=240 how=cmt Flash!");
  EXPECT_EQ(gw.messages(1, 10),
            std::vector<std::string>{"SMSG0^|^15551234567^|^26/03/05^|^12:34:56^|^Flash!^|^0^|^"});
  ASSERT_EQ(gw.sim.command("inject-pdu how=cmt "
                           "07919730071111F10414D04937BD2C7797E9D3E614000811309291024061080442043504410442")
                .rfind("OK", 0),
            0u);
  EXPECT_EQ(gw.messages(1, 10),
            std::vector<std::string>{"SMSG0^|^InternetSMS^|^11/03/29^|^19:20:04^|^0442043504410442^|^2^|^"});
  EXPECT_TRUE(gw.wait_commands("AT+CNMA", 2, 10));
}

TEST(DeliveredText, HeaderWithoutValuesReissuesInitCommands) {
  Gateway gw(false);
  ASSERT_TRUE(gw.ready());
  const int csdh = gw.count_commands("AT+CSDH=1");
  ASSERT_EQ(gw.sim.command("raw \\r\\n+CMT: \"+1555\",,\"26/03/05,12:34:56+04\"\\r\\nHello\\r\\n"),
            "OK");
  EXPECT_TRUE(gw.wait_commands("AT+CSDH=1", csdh + 1, 10));
  EXPECT_TRUE(gw.wait_commands("AT+CNMI=2,2,0,0,0", 2, 10));
  EXPECT_TRUE(gw.box.wait_syslog("Error parsing +CMT: message. Lost AT+CSDH=1 setting.", 5));
  EXPECT_EQ(gw.count_commands("AT+CNMA"), 0);
  EXPECT_TRUE(gw.messages(0, 0).empty());
}

}  // namespace
