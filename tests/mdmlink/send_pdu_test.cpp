// The PDU sender against a scripted modem line: command length, PDU body,
// refused numbers, and the shared dialogue's retries.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mdmlink/send/send_queue.h"
#include "tests/mdmlink/send_fake_modem.h"
#include "tests/mdmlink/send_sender_fixture.h"
#include "tests/mdmlink/send_test_support.h"

using sendtest::FakeModem;

namespace {

// Runs the shared sender fixture in PDU mode with the 3gpp 7-bit alphabet, so the tests can spell
// out exact hex bodies.
class PduSendTest : public sendtest::SenderTest {
 protected:
  void SetUp() override {
    SenderTest::SetUp();
    root_.write("/var/config/api.conf", "sevenbit-charset=3gpp\n");
    modem().pdu_mode_status_config = 1;
    modem().modem_pdu_mode = 1;
  }
  // The length in AT+CMGS leaves out the leading service-centre octet: 28 hex digits are 14
  // octets, so the command says 13.
  static std::string cmgs_for(const std::string& pdu) {
    return "AT+CMGS=" + std::to_string((pdu.size() + 1) / 2 - 1);
  }
};

}  // namespace

TEST_F(PduSendTest, OneSpanGoesOutWithItsOctetCount) {
  modem_.script({FakeModem::sent()});
  EXPECT_EQ(queue().PDU_sendsms(node("5551234", "Hi")), 1);
  // After the 00 service-centre octet come 01 for a submit, reference 00, 07 digits of type 81,
  // the digits swapped in pairs with an F filler, two zero octets, then length 02 and "Hi" packed
  // into c834. 0x1a ends the body.
  const std::string expected = "AT+CMGS=13\r\r0001000781551532f4000002c834\x1a\r";
  EXPECT_TRUE(sendtest::eventually([&] { return modem_.raw() == expected; })) << modem_.raw();
  EXPECT_EQ(modem().stats.sent_count, 1);
  EXPECT_NE(root_.syslog().find("sentlog: [SENT TO] : 5551234 : [MSG] : 0001000781551532f4000002c834"),
            std::string::npos);
}

TEST_F(PduSendTest, JoinedSpansShareOneReference) {
  modem().pdu_combine_send = 1;
  modem_.script({FakeModem::sent(), FakeModem::sent()});
  sendqueue_node* n = node("5551234", std::string(300, 'a'));
  ASSERT_EQ(n->total_spans, 2);
  ASSERT_EQ(n->span_pdu_ref, 5);
  for (n->span = 1; n->span <= 2; ++n->span) {
    ASSERT_EQ(queue().PDU_sendsms(n), 1);
    // The sender leaves span_pos where it was, so the caller moves it on by the length just sent:
    // 153, then 147, which makes 300.
    n->span_pos += n->last_span_len;
  }
  const auto bodies = modem_.bodies();
  ASSERT_EQ(bodies.size(), 2u);
  // 41 is a submit (01) with the header flag (40). The header 05 00 03 05 02 01 then gives
  // reference 5, two parts, part 1.
  EXPECT_EQ(bodies[0].substr(0, 4), "0041");
  EXPECT_NE(bodies[0].find("050003050201"), std::string::npos);
  EXPECT_NE(bodies[1].find("050003050202"), std::string::npos);
  EXPECT_EQ(modem_.commands(), (std::vector<std::string>{cmgs_for(bodies[0]), cmgs_for(bodies[1])}));
  EXPECT_EQ(n->span_pos, 300);
}

TEST_F(PduSendTest, RefusedNumberWritesNothing) {
  // The number has 13 digits, over this limit of 10. The refusal comes before the dialogue, so not
  // even AT+CMGS reaches the line.
  p().dialing.intl_max_digits = 10;
  EXPECT_EQ(queue().PDU_sendsms(node("+4917155512345", "Hi")), kSendNumberRefused);
  EXPECT_EQ(queue().PDU_sendsms(node("no digits", "Hi")), kSendNumberRefused);
  EXPECT_TRUE(modem_.raw().empty());
  const std::string log = root_.syslog();
  EXPECT_NE(log.find("[FAILED TO] : +4917155512345 : [MSG] : International messaging is disabled, "
                     "message cannot be sent."),
            std::string::npos);
  EXPECT_NE(log.find("[FAILED TO] : +4917155512345 : [MSG] : Error creating message PDU data."),
            std::string::npos);
}

TEST_F(PduSendTest, SharesTheTextSendersRetries) {
  // Three failures of different kinds still leave a fourth attempt, and its success makes the
  // result 1. The plus sign turns the number type from 81 into 91.
  modem_.script({FakeModem::answer("ERROR"), FakeModem::answer("+CMS ERROR: 513"),
                 FakeModem::no_prompt(), FakeModem::sent()});
  EXPECT_EQ(queue().PDU_sendsms(node("+5551234", "Hi")), 1);
  EXPECT_EQ(modem_.cmgs_count(), 4);
  EXPECT_EQ(modem_.aborts(), 2);
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(modem_.bodies().back(), "0001000791551532f4000002c834");

  FakeModem fake(&clock_);
  p().channel.set_fd(fake.line());
  // Four errors in a row use up the attempts, so the call gives -1 and logs the PDU, not the text.
  fake.script(std::vector<FakeModem::Attempt>(4, FakeModem::answer("ERROR")));
  EXPECT_EQ(queue().PDU_sendsms(node("5551234", "Hi")), -1);
  EXPECT_EQ(fake.cmgs_count(), 4);
  EXPECT_NE(root_.syslog().find("faillog: [FAILED TO] : 5551234 : [MSG] : 0001000781551532f4000002c834"),
            std::string::npos);
}
