// The AT channel against a scripted modem: reading, collecting, the retry
// policies (busy answers, failed attempts, time-outs), the send exchange, the
// follow-up queue, and the port settings.
#include "mdmlink/channel/at_channel.h"

#include <errno.h>
#include <sys/stat.h>

#include <functional>
#include <map>

#include "mdmlink/channel/serial_io.h"
#include "mdmlink/channel/serial_port.h"
#include "mdmlink/receive/received_text.h"
#include "tests/mdmlink/mdm_fixture.h"

namespace {

using fake::MdmTest;

// The blanking is done in place and keeps the length. The first case gives its length, 7, because
// a plain literal would end at the zero byte. Byte 0x7f and the bytes from 0x80 up stay as they
// are; where char is signed those are negative, so a bare "less than a blank" test would wrongly
// catch them.
TEST(BlankControlBytes, OnlyControlBytesOtherThanLineEndsBecomeBlanks) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {std::string("OK\0rest", 7), "OK rest"},
      {"text\x1a", "text "},
      {"\r\nOK\r\n", "\r\nOK\r\n"},
      {"\x01\x1b\x7f", "  \x7f"},
      {"caf\xe9\x80", "caf\xe9\x80"},
  };
  for (auto& c : cases) {
    std::string buf = c.in;
    blank_control_bytes(buf.data(), static_cast<int>(buf.size()));
    EXPECT_EQ(buf, c.out);
  }
}

// A size of 1 has room for the terminator alone and is refused with -1, while 0 means that nothing
// was waiting. The 15 bytes sent include a zero byte after "1"; EXPECT_STREQ would stop there if
// it had not become a blank.
TEST_F(MdmTest, ReadModemBufferRefusesTinyBuffersAndBlanksZeroBytes) {
  char buf[64];
  EXPECT_EQ(read_modem_buffer(p().channel.fd(), buf, 1), -1);
  EXPECT_NE(syslog().find("bufsize too small. bufsize: 1"), std::string::npos);
  EXPECT_EQ(read_modem_buffer(p().channel.fd(), buf, sizeof buf), 0);  // nothing waiting
  line_.emit(std::string("+CSQ: 1\0 7,99\r\n", 15));
  EXPECT_EQ(read_modem_buffer(p().channel.fd(), buf, sizeof buf), 15);
  EXPECT_STREQ(buf, "+CSQ: 1  7,99\r\n");
}

// The last byte of the buffer is kept for the terminator, so a 5-byte buffer takes "0123" and
// returns 4.
TEST_F(MdmTest, ReadModemBufferReadsAtMostSizeMinusOne) {
  line_.emit("0123456789");
  char buf[5];
  EXPECT_EQ(read_modem_buffer(p().channel.fd(), buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "0123");
}

// The two failures have their own codes: -2 when the time runs out, -1 for a buffer too small to
// use.
TEST_F(MdmTest, ReadFromModemTimesOut) {
  char buf[64];
  const double start = clock_.now();
  EXPECT_EQ(read_from_modem(p().channel.fd(), buf, sizeof buf, 5), -2);
  EXPECT_GE(clock_.now() - start, 5);
  EXPECT_EQ(read_from_modem(p().channel.fd(), buf, 1, 5), -1);
}

// select() interrupted a given number of times before it behaves.
class InterruptingClock : public fake::LineClock {
 public:
  using LineClock::LineClock;
  // Counts down by one with each failing select; at 0 the normal line clock takes over.
  int interruptions = 0;
  int select_read(int nfds, fd_set* set, double timeout) override {
    if (interruptions > 0) {
      --interruptions;
      errno = EINTR;
      return -1;
    }
    return LineClock::select_read(nfds, set, timeout);
  }
};

// An interrupted select is tried again after a pause of 3 seconds, so three interruptions cost at
// least 9 seconds and the data is still read. A fourth ends the call with -3.
TEST_F(MdmTest, ReadFromModemToleratesThreeInterruptionsAndGivesUpAtTheFourth) {
  InterruptingClock clock(&line_);
  // The platform keeps a pointer to this local clock, so the fixture's own clock has to be put
  // back before the test returns.
  platform::set_clock(&clock);
  char buf[64];

  clock.interruptions = 3;
  line_.emit("\r\nOK\r\n");
  double start = clock.now();
  EXPECT_EQ(read_from_modem(p().channel.fd(), buf, sizeof buf, 30), 6);
  EXPECT_GE(clock.now() - start, 9);  // three pauses of 3 seconds
  line_.drain_slave();

  // No data is sent this time; -3 tells giving up after interruptions from the time-out's -2.
  clock.interruptions = 4;
  EXPECT_EQ(read_from_modem(p().channel.fd(), buf, sizeof buf, 30), -3);
  platform::set_clock(&clock_);
}

// The line first carries a stray final code, then the awaited answer. A wait that took the first
// "OK" as the end would return without the +CMGR record.
TEST_F(MdmTest, WaitForResponseWithPatternWaitsForOkAfterThePattern) {
  // An early "OK" (of another exchange) does not end the wait for "+CMGR:".
  int reads = 0;
  line_.emit("\r\nOK\r\n");
  line_.respond = [](const std::string&) { return std::string(); };
  AtChannel& ch = p().channel;
  // The spec names the answer to wait for, and its function works out from the header line what
  // message data follows it.
  ch.write_line("AT+CMGR=1", {"+CMGR:", "+CMGR:", [](std::string_view h) { return reception::message_data(h, false); }});
  // The rest arrives on the next pump, i.e. during the next wait.
  struct Later : fake::LineClock {
    using LineClock::LineClock;
    fake::ModemLine* line = nullptr;
    int* reads = nullptr;
    int select_read(int nfds, fd_set* set, double timeout) override {
      // The counter is compared before it goes up, so the second select sends the rest: the first
      // has the early "OK" to offer, and the wait must have gone on past it to get here.
      if ((*reads)++ == 1) line->emit("+CMGR: \"REC UNREAD\",\"+1555\"\r\nhello\r\n\r\nOK\r\n");
      return LineClock::select_read(nfds, set, timeout);
    }
  } clock(&line_);
  clock.line = &line_;
  clock.reads = &reads;
  platform::set_clock(&clock);
  const int n = ch.wait_for_response(2047, 30);
  // The clock is restored before the first ASSERT, since a failing ASSERT leaves the test at once
  // and would leave the platform pointing at a dead object.
  platform::set_clock(&clock_);
  ASSERT_GT(n, 0);
  ASSERT_NE(ch.answer().first("+CMGR:"), nullptr);
  EXPECT_EQ(ch.answer().first("+CMGR:")->body, "hello");
  // The collected text must end with "OK\r\n", which puts the last "OK" four characters before the
  // end.
  EXPECT_EQ(ch.collected().rfind("OK"), ch.collected().size() - 4);
}

// A positive result is success and an error code gives a negative one, but in both cases the whole
// answer, line ends included, stays in collected().
TEST_F(MdmTest, WaitForResponseEndsOnFinalCodes) {
  struct Case {
    std::string answer;
    int expected_sign;  // 1 success, -1 failure
  } cases[] = {
      {"\r\nOK\r\n", 1},
      {"\r\nERROR\r\n", -1},
      {"\r\n+CMS ERROR: 500\r\n", -1},
      {"\r\n+CME ERROR: 515\r\n", -1},
  };
  for (auto& c : cases) {
    line_.respond = [&](const std::string&) { return c.answer; };
    p().channel.write_line("AT+CMEE=1");
    const int n = p().channel.wait_for_response(2047, 30);
    EXPECT_EQ(n > 0 ? 1 : -1, c.expected_sign) << c.answer;
    EXPECT_EQ(p().channel.collected(), c.answer);
    // wait_for_response only collects; complete() closes the exchange so that the next case starts
    // a new one.
    p().channel.complete();
  }
}

// The limit of 30 seconds is a lower bound, with up to 10 seconds of slack above it.
TEST_F(MdmTest, WaitForResponseOnASilentLineTimesOutAfterItsLimit) {
  line_.respond = [](const std::string&) { return std::string(); };
  p().channel.write_line("AT");
  const double start = clock_.now();
  EXPECT_EQ(p().channel.wait_for_response(2047, 30), -2);
  EXPECT_GE(clock_.now() - start, 30);
  EXPECT_LT(clock_.now() - start, 40);
}

TEST_F(MdmTest, TextReadWithoutAFinalCodeIsStillScannedForEvents) {
  // The answer never completes, but the indication in it is acted on.
  line_.respond = [](const std::string&) { return std::string("\r\n+WIND: 4\r\n"); };
  p().channel.write_line("AT");
  // Text without a final code still counts as a time-out: the result is -2, not the number of
  // bytes collected.
  EXPECT_EQ(p().channel.wait_for_response(2047, 30), -2);
  EXPECT_EQ(modem().modem_enabled, 1);
}

// With a size of 20, 19 of the 40 characters are kept and the last place goes to the terminator.
// The result is -1, which keeps a full buffer apart from a time-out.
TEST_F(MdmTest, WaitForResponseStopsWhenTheBufferIsFull) {
  line_.respond = [](const std::string&) { return std::string(40, 'x'); };
  p().channel.write_line("AT");
  EXPECT_EQ(p().channel.wait_for_response(20, 30), -1);
  EXPECT_EQ(p().channel.collected().size(), 19u);
  EXPECT_NE(syslog().find("Response buffer full. May have lost data."), std::string::npos);
}

// The indication comes before the OK of an unrelated command. The command still succeeds, and the
// event shows both in the modem state and in the first status character.
TEST_F(MdmTest, AnIndicationInAnyAnswerIsActedOn) {
  line_.respond = [](const std::string&) { return std::string("\r\n+WIND: 4\r\n\r\nOK\r\n"); };
  EXPECT_EQ(p().channel.issue_command_and_wait_for_OK("AT+CSQ"), 0);
  EXPECT_EQ(modem().modem_enabled, 1);
  EXPECT_EQ(status_[0], '1');
}

// The retry policy of a command, by what the modem keeps answering.
struct PolicyCase {
  // Becomes part of the test's name, so gtest accepts only letters, digits and underscores here,
  // and no name twice.
  const char* name;
  std::vector<std::string> answers;  // one per write; the last one repeats
  int result;
  // How often the command must have been written in all, the first attempt included.
  int writes;
  // Bounds on the time passed on the fixture's clock; the test of
  // issue_command_and_return_OK_response does not check them.
  double min_seconds;
  double max_seconds;
};

// Both command functions run over the same table, so a change of policy in one of them shows up as
// a difference from the other.
class CommandPolicy : public MdmTest, public ::testing::WithParamInterface<PolicyCase> {
 protected:
  // The modem gives the case's answers in turn, the last one from then on.
  void answer_in_turn(const PolicyCase& c) {
    line_.respond = [this, &c](const std::string&) {
      // The index stops at the last entry: with {kBusy} all 30 writes get answer 0. The list must
      // not be empty, or size() - 1 would wrap around.
      std::string a = c.answers[std::min(next_, c.answers.size() - 1)];
      ++next_;
      return a;
    };
  }
  // Number of answers given so far; gtest builds a new fixture for each case, so it starts at 0.
  size_t next_ = 0;
};

TEST_P(CommandPolicy, IssueCommandAndWaitForOk) {
  const PolicyCase& c = GetParam();
  answer_in_turn(c);
  const double start = clock_.now();
  EXPECT_EQ(p().channel.issue_command_and_wait_for_OK("AT+CMEE=1"), c.result);
  EXPECT_EQ(line_.count("AT+CMEE=1"), c.writes);
  EXPECT_GE(clock_.now() - start, c.min_seconds);
  EXPECT_LE(clock_.now() - start, c.max_seconds);
}

// On success the answer handed back is "OK\r\n", without the line end that came before it.
TEST_P(CommandPolicy, IssueCommandAndReturnOkResponse) {
  const PolicyCase& c = GetParam();
  answer_in_turn(c);
  std::string answer;
  EXPECT_EQ(p().channel.issue_command_and_return_OK_response("AT+CMEE=1", &answer, 2047), c.result);
  EXPECT_EQ(line_.count("AT+CMEE=1"), c.writes);
  if (c.result == 0) {
    EXPECT_EQ(answer, "OK\r\n");
  }
}

const std::string kOk = "\r\nOK\r\n";
const std::string kBusy = "\r\n+CME ERROR: 515\r\n";
const std::string kError = "\r\nERROR\r\n";

// A command has four attempts, used up by errors and time-outs: four silent waits of 30 seconds
// make the 120. Busy answers have their own count of 29 retries, 10 seconds apart, which gives 30
// writes and at least 290 seconds. In the mixed case two busy answers cost 20 seconds and no
// attempt, so three errors and the OK still fit: 2 + 4 = 6 writes.
INSTANTIATE_TEST_SUITE_P(
    Answers, CommandPolicy,
    ::testing::Values(
        PolicyCase{"ok_at_once", {kOk}, 0, 1, 0, 5},
        PolicyCase{"error_uses_attempts", {kError}, -1, 4, 0, 30},
        PolicyCase{"silent_modem_four_timeouts", {""}, -1, 4, 120, 140},
        PolicyCase{"busy_29_retries_then_fails", {kBusy}, -1, 30, 290, 340},
        PolicyCase{"busy_does_not_use_attempts", {kBusy, kBusy, kError, kError, kError, kOk}, 0, 6,
                   20, 40},
        PolicyCase{"error_three_times_then_ok", {kError, kError, kError, kOk}, 0, 4, 0, 30}),
    [](const ::testing::TestParamInfo<PolicyCase>& info) { return info.param.name; });

// An ERROR answer is logged with the same "Response timed out." line as silence, once per attempt,
// so four attempts give four lines. The give-up line comes once, at the end.
TEST_F(MdmTest, FourthErrorLogsTheGiveUpLine) {
  line_.respond = [](const std::string&) { return kError; };
  EXPECT_EQ(p().channel.issue_command_and_wait_for_OK("AT+WUSS=1"), -1);
  EXPECT_EQ(syslog_count("Error sending commad to modem:[AT+WUSS=1]."), 1u);
  EXPECT_EQ(syslog_count("Response timed out."), 4u);
}

TEST_F(MdmTest, FailedWritesAreRetriedThreeTimesFiveSecondsApart) {
  const double start = clock_.now();
  // With no valid descriptor the write itself fails, so this takes the path for failed writes, not
  // the one for bad answers: three pauses of 5 seconds make the 15.
  p().channel.set_fd(-1);
  EXPECT_EQ(p().channel.issue_command_and_wait_for_OK("ATE0"), -1);
  EXPECT_EQ(syslog_count("Error writing commad to modem:[ATE0]. Will try again"), 3u);
  EXPECT_GE(clock_.now() - start, 15);
  EXPECT_LT(clock_.now() - start, 16);
}

// This function has a smaller budget than the waiting ones, three writes instead of four. The test
// judges it by the writes counted and by the log.
TEST_F(MdmTest, IssueCommandToModemTriesThreeTimesUntilOk) {
  line_.respond = [](const std::string&) { return std::string("\r\nERROR\r\n"); };
  p().channel.issue_command_to_modem("AT+CFUN=0");
  EXPECT_EQ(line_.count("AT+CFUN=0"), 3);

  int n = 0;
  // The first write gets silence and the second OK, so the third attempt must not be made.
  line_.respond = [&](const std::string&) { return ++n == 2 ? kOk : std::string(); };
  p().channel.issue_command_to_modem("AT+CSCS=\"GSM\"");
  EXPECT_EQ(line_.count("AT+CSCS=\"GSM\""), 2);
  EXPECT_NE(syslog().find("debug: utilities: issue_command_to_modem: Sent cmd:[AT+CSCS=\"GSM\"]"),
            std::string::npos);
}

// The answer a stream collects from a text, as the send exchange classifies it.
at::Answer answer_of(const std::string& text) {
  // The stream is told of the send command first and then fed the text in one piece. The answer is
  // returned by value, so it outlives this local stream.
  at::AtStream s;
  s.begin("AT+CMGS=5551234");
  s.feed(text);
  return s.answer();
}

// 1 means accepted, 4 is for the CMS errors 42, 512 and 513, 2 for other errors, and 0 for no
// result yet. "5120" makes sure that the whole number is compared and not its first digits, and
// "NOT OK" that the code must be a line of its own.
TEST(ClassifySendResponse, ByFinalAnswer) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {"\r\n+CMGS: 12\r\n\r\nOK\r\n", 1}, {"\r\nOK\r\n", 1},
      {"\r\n+CMGS: 12\r\n", 1},               // the OK still to come
      {"\r\n+CMS ERROR: 42\r\n", 4},      {"\r\n+CMS ERROR: 512\r\n", 4},
      {"\r\n+CMS ERROR: 513\r\n", 4},     {"\r\n+CMS ERROR: 300\r\n", 2},
      {"\r\n+CMS ERROR: 5120\r\n", 2},    {"\r\n+CME ERROR: 3\r\n", 2},
      {"\r\nERROR\r\n", 2},               {"\r\n> ", 0},
      {"\r\nNOT OK\r\n", 0},              {"", 0},
  };
  for (auto& c : cases) EXPECT_EQ(classify_send_response(answer_of(c.text)), c.expected) << c.text;
}

// The two waits of a send: the prompt, then the final answer to the body.
TEST_F(MdmTest, PromptWaitEndsAtThePromptOrAResultCode) {
  AtChannel& ch = p().channel;
  // No answer text is named; the last member makes the prompt what ends the wait.
  const at::AnswerSpec prompt{"", "", nullptr, true};
  // The fake gives no answer to the command itself, so each wait below sees just what the test
  // emits.
  line_.respond = [](const std::string&) { return std::string(); };
  ch.write_line("AT+CMGS=5551234", prompt);
  line_.emit("\r\n> ");
  // The count takes in the line end before the prompt: "\r\n> " is four bytes.
  EXPECT_EQ(ch.wait_for_prompt(2047, 60), 4);
  EXPECT_TRUE(ch.answer().prompt);

  // Nothing at all: -2; an indication but no prompt: -2 once the read times out,
  // the indication acted on as it came.
  ch.write_line("AT+CMGS=5551234", prompt);
  EXPECT_EQ(ch.wait_for_prompt(2047, 60), -2);
  ch.write_line("AT+CMGS=5551234", prompt);
  line_.emit("\r\n+WIND: 4\r\n");
  EXPECT_EQ(ch.wait_for_prompt(2047, 60), -2);
  EXPECT_EQ(ch.collected(), "\r\n+WIND: 4\r\n");
  EXPECT_EQ(modem().modem_enabled, 1);

  // A result code instead of the prompt ends the wait at once.
  ch.write_line("AT+CMGS=5551234", prompt);
  line_.emit("\r\n+CMS ERROR: 310\r\n");
  const double start = clock_.now();
  // An error code gives -1 well before the 60 seconds are over, so a refused send does not sit out
  // the prompt time-out.
  EXPECT_EQ(ch.wait_for_prompt(2047, 60), -1);
  EXPECT_LT(clock_.now() - start, 5);

  // 2047 was accepted above and 2048 is refused with its own log line, so callers must stay below
  // 2048.
  EXPECT_EQ(ch.wait_for_prompt(2048, 60), -1);
  EXPECT_NE(syslog().find("modem_wait_for_expected_response: tty[/dev/ttyS0]: Return buffer too large."),
            std::string::npos);
}

TEST_F(MdmTest, SendAnswerWaitCollectsToTheFinalResult) {
  AtChannel& ch = p().channel;
  // An indication arrives between the body and its result. The wait must act on it and go on to
  // the final OK.
  line_.respond = [](const std::string&) { return std::string("\r\n+WIND: 4\r\n\r\n+CMGS: 3\r\n\r\nOK\r\n"); };
  // The byte 0x1a is Ctrl-Z, which ends the message text in an AT+CMGS exchange. The length is
  // passed explicitly, here 2 characters plus that byte.
  ch.write_bytes_to_modem("hi\x1a", 3);
  EXPECT_GT(ch.wait_for_send_answer(2047, 30), 0);
  EXPECT_EQ(classify_send_response(ch.answer()), 1);
  EXPECT_EQ(modem().modem_enabled, 1);
}

TEST_F(MdmTest, SendAnswerOverflowFails) {
  // 100 characters against a size of 16 fail with -1, and the log text differs from the one
  // wait_for_response writes for a full buffer.
  line_.respond = [](const std::string&) { return std::string(100, 'y'); };
  p().channel.write_line("AT+CMGS=1", {"", "", nullptr, true});
  EXPECT_EQ(p().channel.wait_for_prompt(16, 60), -1);
  EXPECT_NE(syslog().find("Return buffer overflow."), std::string::npos);
}

// The longer time comes first in the call. On a quiet line the wait lasts the full 60 seconds; the
// minimum of 30 does not end it early.
TEST_F(MdmTest, WaitBeforeRetryOnAQuietLineLastsMaxtime) {
  const double start = clock_.now();
  p().queue.wait_before_retry(60, 30);
  EXPECT_GE(clock_.now() - start, 60);
  EXPECT_LT(clock_.now() - start, 62);
  EXPECT_NE(syslog().find("Wait before retry. maxtime: 60, mintime: 30"), std::string::npos);
}

TEST_F(MdmTest, WaitForAnyCmtReturnsOnTimeoutOrAfterOneReception) {
  double start = clock_.now();
  p().queue.wait_for_any_CMT(30);
  EXPECT_GE(clock_.now() - start, 30);

  line_.emit("\r\n+WIND: 0\r\n");
  // Set to 1 beforehand, so that the 0 checked below can only come from the "+WIND: 0" line having
  // been handled.
  modem().modem_enabled = 1;
  start = clock_.now();
  p().queue.wait_for_any_CMT(30);
  EXPECT_LT(clock_.now() - start, 5);
  EXPECT_EQ(modem().modem_enabled, 0);  // the reception read the line and acted on it
}

// Each write adds one carriage return whatever the data ends with. The command here brings its
// own, so two go out after it, and the body gets one after its 0x1a.
TEST_F(MdmTest, AtCommandWriteEndsWithOneCarriageReturn) {
  EXPECT_EQ(p().channel.at_command_write("AT+CMGS=5551234\r"), 0);
  EXPECT_EQ(p().channel.write_bytes_to_modem("abc\x1a", 4), 0);
  line_.pump();
  EXPECT_EQ(line_.raw(), "AT+CMGS=5551234\r\rabc\x1a\r");
  p().channel.set_fd(-1);
  EXPECT_EQ(p().channel.at_command_write("ATE0"), -1);
}

// A delivery whose text is still arriving is taken in whole before the next
// command goes out, so that its rest is never read as that command's answer.
TEST_F(MdmTest, DataStillArrivingIsTakenInBeforeTheNextCommand) {
  AtChannel& ch = p().channel;
  std::vector<std::string> texts;
  // The first function tells from the header how much text follows, here 5 characters; the second
  // receives the finished record. The delivered text is "OK" on purpose: read as an answer, it
  // would end the next command too soon.
  ch.on_unsolicited("+XTEST:", [](std::string_view) { return at::Body::chars(5); },
                    [&](const at::Record& r) { texts.push_back(r.body + (r.complete ? "" : "|incomplete")); });
  line_.emit("\r\n+XTEST: 5\r\nOK");
  ch.read_now(2048);
  // "OK" is 2 of the 5 characters announced, so the stream is still inside the body when the next
  // command is issued.
  ASSERT_TRUE(ch.stream().body_pending());
  line_.emit("\r\n\r\n");
  EXPECT_EQ(ch.issue_command_and_wait_for_OK("AT"), 0);
  EXPECT_EQ(texts, std::vector<std::string>{"OK"});

  // Data that never comes is given up after a short wait.
  line_.emit("\r\n+XTEST: 5\r\nab");
  ch.read_now(2048);
  const double start = clock_.now();
  EXPECT_EQ(ch.issue_command_and_wait_for_OK("AT"), 0);
  // The short wait ends well before a full answer time-out, and what did arrive is handed over
  // with complete unset, not dropped.
  EXPECT_LT(clock_.now() - start, 15);
  EXPECT_EQ(texts.back(), "ab|incomplete");
}

// Follow-ups run once the exchange in progress completes, one after the other,
// never inside another one; "once" entries are not queued twice.
TEST_F(MdmTest, FollowUpsRunAfterTheExchangeInOrder) {
  AtChannel& ch = p().channel;
  std::vector<std::string> order;
  // This opens an exchange, so what is queued next has to wait for it.
  ch.write_line("AT+CSQ");
  ch.queue_follow_up("first", [&] {
    order.push_back("first");
    // Queued while "first" runs, this goes to the end of the queue, behind "second".
    ch.queue_follow_up("third", [&] { order.push_back("third"); });
    ch.issue_command_and_wait_for_OK("AT");  // its completion does not start the queue again
    order.push_back("first done");
  });
  ch.queue_follow_up("second", [&] { order.push_back("second"); }, true);
  // Same name with the "once" flag: the entry already queued stays and this one is dropped, so
  // "second again" never appears.
  ch.queue_follow_up("second", [&] { order.push_back("second again"); }, true);
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(ch.queued_follow_ups(), (std::vector<std::string>{"first", "second"}));
  ch.wait_for_response(2047, 30);
  EXPECT_TRUE(order.empty());  // collecting an answer runs nothing
  ch.complete();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "first done", "second", "third"}));
  EXPECT_TRUE(ch.queued_follow_ups().empty());
}

// A baud rate without a speed code of its own, such as 0 or 12345, falls back to 115200. A zeroed
// record gives 8 data bits, no parity, one stop bit and hardware flow control.
TEST(SerialLineSettings, MapsTheRecordToLineSettings) {
  struct Case {
    int baud;
    speed_t speed;
  } speeds[] = {{0, B115200}, {9600, B9600}, {921600, B921600}, {12345, B115200}, {50, B50}};
  for (auto& c : speeds) EXPECT_EQ(serial_speed_code(c.baud), c.speed) << c.baud;

  serial_settings s{};
  struct termios base{};
  // These flags are set in the base so the checks below prove that they are cleared and not just
  // absent.
  base.c_iflag = ICRNL | IXON;
  base.c_lflag = ICANON | ECHO | ISIG;
  base.c_oflag = OPOST | ONLCR;
  struct termios t = serial_line_settings(s, base);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_TRUE(t.c_cflag & CRTSCTS);
  EXPECT_TRUE(t.c_cflag & CREAD);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB));
  EXPECT_EQ(t.c_iflag, 0u);
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
  // With canonical mode off and both values 0, read() returns at once with whatever is there; the
  // waiting is left to select().
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));

  std::snprintf(s.flow_control, sizeof s.flow_control, "NONE");
  std::snprintf(s.parity, sizeof s.parity, "ODD");
  s.data_bits = 7;
  s.stop_bits = 2;
  t = serial_line_settings(s, base);
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  // Odd parity needs both bits and even parity PARENB alone, so the mask covers both and the EVEN
  // check also proves that PARODD is gone.
  EXPECT_EQ(t.c_cflag & (PARENB | PARODD), static_cast<tcflag_t>(PARENB | PARODD));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  std::snprintf(s.parity, sizeof s.parity, "EVEN");
  t = serial_line_settings(s, base);
  EXPECT_EQ(t.c_cflag & (PARENB | PARODD), static_cast<tcflag_t>(PARENB));
}

TEST_F(MdmTest, GetSerialFdOpensAndConfiguresTheDevice) {
  // The device path is mapped into the test's own file tree, where the link leads to the fake
  // modem's terminal.
  ASSERT_EQ(::symlink(line_.slave_path().c_str(), platform::real_path("/dev/ttyS0").c_str()), 0);
  int fd = getserialfd("/dev/ttyS0");
  ASSERT_GE(fd, 0);
  struct termios t;
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  EXPECT_FALSE(t.c_lflag & ICANON);
  EXPECT_EQ(t.c_iflag, 0u);
  EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B115200));
  // The descriptor must come back in blocking mode.
  EXPECT_FALSE(fcntl(fd, F_GETFL) & O_NONBLOCK);
  ::close(fd);
}

TEST_F(MdmTest, GetSerialFdRefusesMissingAndWrongDevices) {
  struct Case {
    const char* device;
    const char* line;
  } cases[] = {
      {"", "Sig_strength: Serial device name not specified"},
      {"/dev/ttyS7", "Sig_strength: Serial device does not exists"},
      {"/dev/plainfile", "Sig_strength: Serial device type 0x81a4, is wrong"},
  };
  // The logged type is the whole st_mode in hexadecimal: a regular file, 0x8000, plus mode 0644,
  // which is 0x1a4, gives 0x81a4. The mode is therefore set explicitly and not left to the umask.
  write("/dev/plainfile", "x");
  ::chmod(platform::real_path("/dev/plainfile").c_str(), 0644);
  for (auto& c : cases) {
    EXPECT_EQ(getserialfd(c.device), -1) << c.device;
    EXPECT_NE(syslog().find(c.line), std::string::npos) << c.line;
  }
}

// A line whose device has gone is closed and the port opened again, whichever
// way the channel meets it; a quiet line is left alone.
TEST_F(MdmTest, LostLineIsClosedAndThePortOpenedAgain) {
  struct Case {
    const char* name;
    bool hang_up;
    std::function<void(AtChannel&)> use;
    bool reopened;
  };
  // On a hang-up writes return -1 but reads return 0, the same as a quiet read_now, so the caller
  // learns of the new port through take_reopened() and not from the result.
  const Case cases[] = {
      {"write", true, [](AtChannel& ch) { EXPECT_EQ(ch.at_command_write("AT"), -1); }, true},
      {"abort byte", true, [](AtChannel& ch) { ch.write_abort(); }, true},
      {"read now", true, [](AtChannel& ch) { EXPECT_EQ(ch.read_now(2048), 0); }, true},
      {"read after a wait", true, [](AtChannel& ch) { EXPECT_EQ(ch.read_after_wait(2048, 5), 0); }, true},
      {"quiet line, read now", false, [](AtChannel& ch) { EXPECT_EQ(ch.read_now(2048), 0); }, false},
      {"quiet line, time-out", false, [](AtChannel& ch) { EXPECT_EQ(ch.read_after_wait(2048, 5), -2); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::ModemLine old_line;
    fake::ModemLine new_line;
    AtChannel ch(old_line.fd());
    int opens = 0;
    // The channel takes the descriptor returned here as its new line; the counter shows that it
    // asks once per loss.
    ch.set_reopen([&] {
      ++opens;
      return new_line.fd();
    });
    if (c.hang_up) old_line.hang_up();
    c.use(ch);
    EXPECT_EQ(opens, c.reopened ? 1 : 0);
    EXPECT_EQ(ch.take_reopened(), c.reopened);
    // Asking clears the flag, so one reopening is reported once.
    EXPECT_FALSE(ch.take_reopened());
    if (!c.reopened) continue;
    EXPECT_EQ(ch.fd(), new_line.fd());
    // Both fakes let go of their descriptors because the channel closed the old one and this test
    // closes the new one; a second close could hit a number already in use again.
    old_line.give_up_slave();  // closed by the channel
    new_line.give_up_slave();  // the channel's now
    EXPECT_EQ(ch.at_command_write("AT+CSQ"), 0);
    new_line.pump();
    EXPECT_EQ(new_line.commands(), std::vector<std::string>{"AT+CSQ"});
    ::close(ch.fd());
  }
  EXPECT_NE(syslog().find("Modem line lost (hang-up). Closing and reopening the serial port."), std::string::npos);
}

// Without a way to open the port again (as in these tests' other channels)
// a lost line stays as it is.
TEST_F(MdmTest, LostLineWithoutReopeningStaysAsItIs) {
  fake::ModemLine old_line;
  AtChannel ch(old_line.fd());
  old_line.hang_up();
  EXPECT_EQ(ch.at_command_write("AT"), -1);
  // The channel has not closed the descriptor, so the fake line still owns it and, unlike above,
  // does not give it up.
  EXPECT_EQ(ch.fd(), old_line.fd());
  EXPECT_FALSE(ch.take_reopened());
}

}  // namespace
