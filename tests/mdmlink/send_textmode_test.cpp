// The text-mode sender and the shared "AT+CMGS" dialogue against a scripted
// modem line and a fake clock.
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

// The search restarts one character after a hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t count_of(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
    ++n;
  return n;
}

class TextModeTest : public sendtest::SenderTest {
 protected:
  void SetUp() override {
    SenderTest::SetUp();
    // Node() defaults to enctype 0. Starting from the same encoding keeps AT+CSMP and AT+CSCS off
    // the line, so tests can compare the raw output from AT+CMGS on.
    modem().modem_encoding = 0;
  }
  // Sends every span as the send loop does; the span texts after their markers.
  std::vector<std::string> send_all_spans(sendqueue_node* n) {
    std::vector<std::string> results;
    for (n->span = 1; n->span <= n->total_spans; ++n->span) {
      EXPECT_EQ(queue().textmode_sendsms(n), 1);
      n->span_pos += n->last_span_len;
    }
    return modem_.bodies();
  }
  // The text after [MSG] need not be the message: for a number over the dialing limit the log
  // carries the reason for the refusal there.
  std::string failed_line(const std::string& number, const std::string& text) {
    return "faillog: [FAILED TO] : " + number + " : [MSG] : " + text;
  }
};

}  // namespace

TEST_F(TextModeTest, OneSpanGoesOutWithoutMarker) {
  modem_.script({FakeModem::sent()});
  const std::string text(20, 'x');
  sendqueue_node* n = node("5551234", text);
  EXPECT_EQ(queue().textmode_sendsms(n), 1);
  // The 0x1a byte (Ctrl-Z) ends the body in the AT+CMGS dialogue. The text stands directly before
  // it, with no "(1of1)" in front.
  const std::string expected = "AT+CMGS=5551234\r\r" + text + "\x1a\r";
  EXPECT_TRUE(sendtest::eventually([&] { return modem_.raw() == expected; })) << modem_.raw();
  EXPECT_EQ(n->last_span_len, 20);
  EXPECT_EQ(modem().stats.sent_count, 1);
  EXPECT_NE(root_.syslog().find("sentlog: [SENT TO] : 5551234 : [MSG] : " + text), std::string::npos);
}

TEST_F(TextModeTest, SpansCarryMarkersAndTogetherHoldTheWholeText) {
  struct Case {
    int enctype;
    std::string text;
    std::vector<std::string> expected;  // whole bodies, markers included
  };
  // The six characters of "(1of2)" plus 154 of text fill a 160-character body, so 300 characters
  // split into 154 and 146.
  const std::string a154(154, 'a'), b146(146, 'b');
  // UCS-2 text is held as hex, four digits a character. The marker takes 24 digits and leaves 256
  // of the 280 that make 70 characters; 300 digits therefore split into 256 and 44.
  const std::string ucs_first(256, '1'), ucs_rest(44, '2');
  const Case cases[] = {
      {0, a154 + b146, {"(1of2)" + a154, "(2of2)" + b146}},
      {2, ucs_first + ucs_rest,
       {"00280031006F006600320029" + ucs_first, "00280032006F006600320029" + ucs_rest}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("enctype " + std::to_string(c.enctype));
    queue().drop_all();
    // A new modem for each case keeps bodies() free of the previous case's spans. The channel has
    // to be moved to its line before the first send.
    FakeModem fake(&clock_);
    p().channel.set_fd(fake.line());
    modem().modem_encoding = c.enctype;
    fake.script({FakeModem::sent(), FakeModem::sent()});
    sendqueue_node* n = node("5551234", c.text, c.enctype);
    ASSERT_EQ(n->total_spans, 2);
    for (n->span = 1; n->span <= 2; ++n->span) {
      ASSERT_EQ(queue().textmode_sendsms(n), 1);
      // The sender reports the length it took but leaves moving span_pos to its caller. The length
      // leaves out the marker and counts hex digits for enctype 2, so there the position goes from
      // 0 to 256 to 300. Without this step the second span would start at the beginning of the
      // text again.
      n->span_pos += n->last_span_len;
    }
    EXPECT_EQ(fake.bodies(), c.expected);
  }
}

// A 7-bit message in the GSM code with "[" across the first boundary: the
// first span stops before the escape byte and the second starts with the pair.
TEST_F(TextModeTest, EscapePairAcrossTheBoundaryOpensTheNextSpan) {
  // This must be written before node() is called, because the text is converted while the spans
  // are calculated. In this charset "[" becomes two bytes, 0x1b and "<".
  root_.write("/var/config/api.conf", "sevenbit-charset=3gpp\n");
  const std::string a153(153, 'a'), b20(20, 'b');
  sendqueue_node* n = node("5551234", a153 + "[" + b20);
  // 153 letters, two bytes for "[" and 20 letters make 175.
  ASSERT_EQ(n->sms_len, 175);
  ASSERT_EQ(n->total_spans, 2);
  modem_.script({FakeModem::sent(), FakeModem::sent()});
  n->span = 1;
  ASSERT_EQ(queue().textmode_sendsms(n), 1);
  // A full first span would hold 154 bytes, and the 154th is the escape byte. The cut moves back
  // by one so that the pair stays together; split, neither half would stand for "[".
  EXPECT_EQ(n->last_span_len, 153);
  EXPECT_EQ(modem_.bodies(), std::vector<std::string>{"(1of2)" + a153});
  n->span_pos += n->last_span_len;
  n->span = 2;
  // The fake modem takes the escape byte in a body for an abort: only the cut
  // written on the line is checked here, not the outcome.
  queue().textmode_sendsms(n);
  // The remainder is 175 - 153 = 22 bytes: the pair and the 20 letters.
  EXPECT_EQ(n->last_span_len, 22);
  const std::string second = "(2of2)\x1b<" + b20 + "\x1a";
  EXPECT_TRUE(sendtest::eventually([&] { return modem_.raw().find(second) != std::string::npos; }))
      << modem_.raw();
}

// The marker of a body as text ("(3of12)"); *rest gets the span's text.
std::string marker_of(const std::string& body, int enctype, std::string* rest) {
  if (enctype < 2) {
    // If there is no ")", find gives npos and close + 1 wraps to 0. The marker is then empty and
    // the whole body becomes the rest, so the caller's comparison fails instead of the substr
    // call.
    size_t close = body.find(')');
    *rest = body.substr(close + 1);
    return body.substr(0, close + 1);
  }
  std::string marker;
  size_t pos = 0;
  while (pos + 4 <= body.size()) {
    // Four hex digits make one character, for example "0028" gives "(". Marker characters are all
    // ASCII, so the cast to char loses nothing.
    char c = static_cast<char>(std::stoi(body.substr(pos, 4), nullptr, 16));
    marker += c;
    pos += 4;
    if (c == ')') break;
  }
  *rest = body.substr(pos);
  return marker;
}

TEST_F(TextModeTest, TenOrMoreSpansShowTrueNumbersAndLoseNoText) {
  struct Case {
    int enctype;
    int length;
    int total;
  };
  // The lengths sit where the count reaches two digits. Nine spans with one-digit markers hold 154
  // * 9 = 1386 characters, so 1387 need a tenth. Then "(1of10)" takes seven characters and
  // "(10of10)" eight, leaving 153 and 152 for text. For enctype 2, nine spans hold 256 * 9 = 2304
  // digits, fewer than 2400.
  const Case cases[] = {{0, 154 * 9 + 1, 10}, {0, 152 * 11, 11}, {1, 134 * 9 + 1, 10}, {2, 2400, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE("enctype " + std::to_string(c.enctype) + " length " + std::to_string(c.length));
    FakeModem fake(&clock_);
    p().channel.set_fd(fake.line());
    modem().modem_encoding = c.enctype;
    std::string text;
    // Steps of 7 run through all 16 digits before repeating ("07e5..."), so a piece lost or
    // doubled at a cut shows up in the joined text. The characters are hex digits because enctype
    // 2 needs them, and none is a ")" that marker_of could mistake for the marker's end.
    for (int i = 0; i < c.length; ++i) text += "0123456789abcdef"[(i * 7) % 16];
    sendqueue_node* n = node("5551234", text, c.enctype);
    ASSERT_EQ(n->total_spans, c.total);
    fake.script(std::vector<FakeModem::Attempt>(c.total, FakeModem::sent()));
    for (n->span = 1; n->span <= n->total_spans; ++n->span) {
      ASSERT_EQ(queue().textmode_sendsms(n), 1);
      n->span_pos += n->last_span_len;
    }
    EXPECT_EQ(n->span_pos, c.length);
    const auto bodies = fake.bodies();
    ASSERT_EQ(bodies.size(), static_cast<size_t>(c.total));
    std::string joined;
    for (int s = 1; s <= c.total; ++s) {
      const std::string& body = bodies[s - 1];
      // Longer markers must be paid for with text: a span cut for a six-character marker would
      // exceed the limit here.
      EXPECT_LE(body.size(), static_cast<size_t>(n->max_span_len));
      std::string rest;
      EXPECT_EQ(marker_of(body, c.enctype, &rest),
                "(" + std::to_string(s) + "of" + std::to_string(c.total) + ")");
      joined += rest;
    }
    EXPECT_EQ(joined, text);
  }
}

TEST_F(TextModeTest, NumbersAreNormalisedCheckedAndLineEndsBecomeLineFeeds) {
  modem_.script({FakeModem::sent()});
  sendqueue_node* n = node("+49 (171) 555-1234", "a\r\nb\r");
  EXPECT_EQ(queue().textmode_sendsms(n), 1);
  EXPECT_EQ(modem_.commands(), std::vector<std::string>{"AT+CMGS=+491715551234"});
  // Each carriage return is replaced where it stands and "\r\n" is not merged, so it becomes two
  // line feeds and the length stays at five.
  EXPECT_EQ(modem_.bodies(), std::vector<std::string>{"a\n\nb\n"});
  EXPECT_NE(root_.syslog().find("[SENT TO] : +491715551234 :"), std::string::npos);
}

TEST_F(TextModeTest, RefusedNumbersWriteNothingToTheModem) {
  // The first number has 13 digits, over this limit of 10.
  p().dialing.intl_max_digits = 10;
  EXPECT_EQ(queue().textmode_sendsms(node("+4917155512345", "hello")), kSendNumberRefused);
  EXPECT_NE(root_.syslog().find(failed_line(
                "+4917155512345", "International messaging is disabled, message cannot be sent.")),
            std::string::npos);
  EXPECT_EQ(queue().textmode_sendsms(node("no digits", "hello")), kSendNumberRefused);
  // The number without digits gives the same result but no log line, so the count stays at the one
  // from the first call.
  EXPECT_EQ(count_of(root_.syslog(), "[FAILED TO]"), 1u);
  EXPECT_TRUE(modem_.raw().empty());
  EXPECT_EQ(modem().stats.sent_count, 0);
}

TEST_F(TextModeTest, AttemptsCongestionAndMissingPrompts) {
  using A = FakeModem::Attempt;
  // Congestion is counted apart from other failures: the tenth such answer gives up, while errors,
  // unknown answers and missing prompts give up at the fourth. It also causes no abort.
  const A congested = FakeModem::answer("+CMS ERROR: 512");
  const A error = FakeModem::answer("ERROR");
  struct Case {
    const char* name;
    std::vector<A> attempts;
    int result;
    int commands;
    int aborts;
    int resets;
    // A lower bound, matching 60 seconds after a congestion answer and 30 after an error, with no
    // wait after the last try. Ten congestion answers give 9 * 60 = 540, four errors 3 * 30 = 90,
    // and three of both 180 + 90 = 270.
    double min_waited;  // logical seconds
  };
  const Case cases[] = {
      {"congestion three times, then sent", {congested, congested, congested, FakeModem::sent()},
       1, 4, 0, 0, 180},
      {"congestion uses no attempt",
       {congested, error, congested, error, congested, error, FakeModem::sent()}, 1, 7, 3, 0, 270},
      {"ten congestion answers give up",
       std::vector<A>(10, congested), -1, 10, 0, 0, 540},
      {"four errors", {error, error, error, error}, -1, 4, 4, 0, 90},
      {"unknown answers count as attempts",
       {FakeModem::answer("WHAT"), error, FakeModem::answer("+CMS ERROR: 300"), FakeModem::sent()},
       1, 4, 3, 0, 90},
      {"four missing prompts", std::vector<A>(4, FakeModem::no_prompt()), -1, 4, 4, 3, 90},
      {"prompt missing once", {FakeModem::no_prompt(), FakeModem::sent()}, 1, 2, 1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeModem fake(&clock_);
    p().channel.set_fd(fake.line());
    // The counter is static and would otherwise carry over from the previous case. Four missing
    // prompts give three resets, as none follows the last try.
    resets = 0;
    fake.script(c.attempts);
    const std::string before = root_.syslog();
    const double start = clock_.now();
    sendqueue_node* n = node("5551234", "hello");
    EXPECT_EQ(queue().textmode_sendsms(n), c.result);
    EXPECT_EQ(fake.cmgs_count(), c.commands);
    EXPECT_TRUE(sendtest::eventually([&] { return fake.aborts() == c.aborts; }))
        << fake.aborts() << " aborts";
    EXPECT_EQ(resets, c.resets);
    EXPECT_GE(clock_.now() - start, c.min_waited);
      // The log and the clock run on through all cases, so both are measured from where this case
      // began.
      const std::string log = root_.syslog().substr(before.size());
    // A failed call logs one line in total, however many attempts it made.
    EXPECT_EQ(count_of(log, "[FAILED TO]"), c.result < 0 ? 1u : 0u);
    EXPECT_EQ(count_of(log, "[SENT TO]"), c.result > 0 ? 1u : 0u);
  }
}

TEST_F(TextModeTest, DisabledModemWaitsThreeMinutesThenGivesUpSilently) {
  modem().modem_enabled = 0;
  const double start = clock_.now();
  EXPECT_EQ(queue().textmode_sendsms(node("5551234", "hello")), -1);
  EXPECT_GE(clock_.now() - start, 180);
  EXPECT_TRUE(modem_.raw().empty());
  // Unlike a send that used up its attempts, this one returns -1 without a failure line.
  EXPECT_EQ(count_of(root_.syslog(), "[FAILED TO]"), 0u);
}

TEST_F(TextModeTest, EncodingIsSwitchedOnlyWhenItDiffers) {
  // Three answers suffice for seven commands, since the script covers just the AT+CMGS dialogues.
  modem_.script({FakeModem::sent(), FakeModem::sent(), FakeModem::sent()});
  queue().textmode_sendsms(node("5551234", "00410042", 2));
  queue().textmode_sendsms(node("5551234", "00430044", 2));
  queue().textmode_sendsms(node("5551234", "hello", 0));
  // The last AT+CSMP value is the data coding scheme: 8 for UCS-2, 0 for the default alphabet. The
  // second send finds encoding 2 already set and goes straight to AT+CMGS; the third has to switch
  // back.
  const std::vector<std::string> expected = {
      "AT+CSMP=1,167,0,8", "AT+CSCS=\"HEX\"",     "AT+CMGS=5551234", "AT+CMGS=5551234",
      "AT+CSMP=1,167,0,0", "AT+CSCS=\"PCCP437\"", "AT+CMGS=5551234"};
  EXPECT_EQ(modem_.commands(), expected);
  EXPECT_EQ(modem().modem_encoding, 0);
}

// A message delivered inside a send answer is received once, though the
// answer is looked at again when the sender gives up.
TEST_F(TextModeTest, MessageInsideAnAnswerIsReceivedOnce) {
  const std::string cmt =
      "+CMT: \"+4917012345\",,\"26/12/20,10:00:00+04\",145,4,0,0,\"+4917000000\",145,11\r\n"
      "hello there\r\n";
  // The closing ERROR makes every attempt fail, so all four answers are used and the sender
  // reaches the point of giving up.
  modem_.script(std::vector<FakeModem::Attempt>(4, FakeModem::answer(cmt + "\r\nERROR")));
  EXPECT_EQ(queue().textmode_sendsms(node("5551234", "hello")), -1);
  // One line for each of the four answers; taking the message again from the last answer would
  // make it five.
  EXPECT_EQ(count_of(root_.syslog(), "recvlog: [RECV FROM] : +4917012345"), 4u);
}

// A message delivered inside a successful send answer is acknowledged only
// after the send loop has recorded the span: the acknowledgement waits in the
// channel's follow-ups until the loop runs them.
TEST_F(TextModeTest, AcknowledgementOfAMessageInASentAnswerWaitsForTheSendLoop) {
  const std::string cmt =
      "+CMT: \"+4917012345\",,\"26/12/20,10:00:00+04\",145,4,0,0,\"+4917000000\",145,11\r\n"
      "hello there\r\n";
  // The +CMGS line and OK after the delivered message make this a successful send, so the result
  // is 1 despite the extra lines.
  modem_.script({FakeModem::answer(cmt + "\r\n+CMGS: 12\r\n\r\nOK")});
  EXPECT_EQ(queue().textmode_sendsms(node("5551234", "hello")), 1);
  EXPECT_EQ(count_of(root_.syslog(), "recvlog: [RECV FROM] : +4917012345"), 1u);
  const std::vector<std::string> queued = p().channel.queued_follow_ups();
  EXPECT_EQ(queued.size(), 1u);
  // The test takes the send loop's part here. Running the follow-ups empties the queue and writes
  // AT+CNMA, which acknowledges the message to the modem.
  p().channel.run_follow_ups();
  EXPECT_TRUE(p().channel.queued_follow_ups().empty());
  EXPECT_TRUE(sendtest::eventually([&] { return modem_.raw().find("AT+CNMA") != std::string::npos; })) << modem_.raw();
}
