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

INSTANTIATE_TEST_SUITE_P(Formats, Delivered, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Pdu" : "Text");
                         });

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
