// The AT channel's stream on plain strings: final results per whole line,
// lines cut between reads, data announced by a line taken as data, unsolicited
// lines in the middle of answers, echo and the "> " prompt. No pty, no clock.
#include "mdmlink/channel/at_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using at::Answer;
using at::AnswerSpec;
using at::AtStream;
using at::Body;
using at::Final;
using at::Record;

// The length in the last field of a header ("+CMGR: 0,\"+1\",,\"...\",145,4,0,0,\"+1\",145,5"
// announces 5 characters); none: the next line.
Body length_in_last_field(std::string_view header) {
  // Only what follows the last comma is looked at, because the quoted fields before it can hold
  // commas of their own, as the date and time do. A header without a comma is tried as a whole.
  const size_t comma = header.rfind(',');
  const std::string last(header.substr(comma == std::string_view::npos ? 0 : comma + 1));
  char* end = nullptr;
  const long n = std::strtol(last.c_str(), &end, 10);
  // The field counts only if it is a number to its very end. "145,5" gives chars(5), while an
  // empty field, "5x" or a negative number falls back to one line of data. The check on `end`
  // catches the empty field, for which strtol returns 0 just as it does for a real "0".
  return end != last.c_str() && *end == '\0' && n >= 0 ? Body::chars(static_cast<size_t>(n)) : Body::line();
}

// "line" or "line|body" (or "line|body|incomplete").
std::string shown(const Record& r) {
  // A record without data shows no bar, so a header whose data is empty ("line|") stays distinct
  // from a header that announced none ("line").
  if (!r.has_body) return r.line;
  return r.line + "|" + r.body + (r.complete ? "" : "|incomplete");
}

struct Fixture {
  AtStream s;
  std::vector<std::string> unsolicited;
  Fixture() {
    // The handlers store into this very object through `this`, so a Fixture must stay where it was
    // built. "+CMT:" gets a length function because a text follows its header. The other two pass
    // nullptr and are complete with their own line.
    s.on_unsolicited("+CMT:", length_in_last_field, [this](const Record& r) { unsolicited.push_back(shown(r)); });
    s.on_unsolicited("+CMTI:", nullptr, [this](const Record& r) { unsolicited.push_back(shown(r)); });
    s.on_unsolicited("+WIND:", nullptr, [this](const Record& r) { unsolicited.push_back(shown(r)); });
  }
  void feed(const std::vector<std::string>& chunks) {
    // Each chunk is one call of feed and stands for one read from the line, so the place where a
    // test cuts its strings is part of what it tests.
    for (const std::string& c : chunks) s.feed(c);
  }
  std::vector<std::string> records() const {
    std::vector<std::string> out;
    for (const Record& r : s.answer().records) out.push_back(shown(r));
    return out;
  }
};

// It ends in a comma so that a test can append the announced length as the last field: kCmgrHeader
// + "2" announces two characters.
const std::string kCmgrHeader = "+CMGR: \"REC UNREAD\",\"+15551234\",,\"26/03/05,12:34:56+04\",145,4,0,0,\"+1555\",145,";

// One command, the reads that follow it and where each line has to end up: in the answer, with a
// handler or among the loose lines. A line sorted into the wrong list fails two checks at once.
struct AnswerCase {
  const char* name;
  std::string command;
  AnswerSpec shape;
  std::vector<std::string> chunks;
  // An answer can be done with `final` still at none, which is how a received "> " prompt ends it.
  bool done;
  Final final;
  std::vector<std::string> records;
  std::vector<std::string> unsolicited;
  std::vector<std::string> loose;
};

TEST(AtStream, AnswersLineByLine) {
  const AnswerSpec plain;
  // The first string names the line that has to come before a final result counts for this
  // command, which is why an early "OK" ends up loose. The second names the lines that announce
  // data, and the function reads how much. The last field says whether a prompt may end the
  // answer.
  const AnswerSpec cmgr{"+CMGR:", "+CMGR:", length_in_last_field, false};
  // A listing leaves the first string empty and so demands no particular line before its final
  // result. Each of its "+CMGL:" headers still announces data.
  const AnswerSpec cmgl{"", "+CMGL:", length_in_last_field, false};
  const AnswerSpec prompt{"", "", nullptr, true};
  // The announced lengths count the line breaks inside a text. "ERROR", a break and "+CMS ERROR:
  // 500" make 5 + 2 + 15 = 22, so neither line is taken for a final result. When a text is edited
  // its length has to follow, or the case tests something else.
  const std::vector<AnswerCase> cases = {
      {"plain OK", "AT", plain, {"\r\nOK\r\n"}, true, Final::ok, {}, {}, {}},
      {"info line and OK", "AT+CSQ", plain, {"\r\n+CSQ: 17,99\r\n\r\nOK\r\n"}, true, Final::ok, {"+CSQ: 17,99"}, {}, {}},
      {"ERROR", "AT+X", plain, {"\r\nERROR\r\n"}, true, Final::error, {}, {}, {}},
      {"+CMS ERROR", "AT+CMGS=1", plain, {"\r\n+CMS ERROR: 500\r\n"}, true, Final::cms_error, {}, {}, {}},
      {"+CME ERROR", "AT+CMEE=1", plain, {"\r\n+CME ERROR: 515\r\n"}, true, Final::cme_error, {}, {}, {}},
      {"OK only as a whole line", "AT", plain, {"\r\nBOOK\r\nOKAY\r\n OK\r\n"}, false, Final::none,
       {"BOOK", "OKAY", " OK"}, {}, {}},
      {"final cut between two reads", "AT", plain, {"\r\nO", "K\r\n"}, true, Final::ok, {}, {}, {}},
      {"final without its line end waits", "AT", plain, {"\r\nOK"}, false, Final::none, {}, {}, {}},
      {"echo dropped", "ATE0", plain, {"ATE0\r\r\nOK\r\n"}, true, Final::ok, {}, {}, {}},
      {"message text OK inside +CMGR", "AT+CMGR=1", cmgr, {"\r\n" + kCmgrHeader + "2\r\nOK\r\n\r\nOK\r\n"}, true,
       Final::ok, {kCmgrHeader + "2|OK"}, {}, {}},
      {"message text ERROR and +CMS ERROR inside +CMGR", "AT+CMGR=1", cmgr,
       {"\r\n" + kCmgrHeader + "22\r\nERROR\r\n+CMS ERROR: 500\r\n\r\nOK\r\n"}, true, Final::ok,
       {kCmgrHeader + "22|ERROR\r\n+CMS ERROR: 500"}, {}, {}},
      {"text longer than announced keeps the rest of its line", "AT+CMGR=1", cmgr,
       {"\r\n" + kCmgrHeader + "2\r\n00480069\r\n\r\nOK\r\n"}, true, Final::ok, {kCmgrHeader + "2|00480069"}, {}, {}},
      {"+CMGR data cut between reads", "AT+CMGR=1", cmgr,
       {"\r\n" + kCmgrHeader + "5\r\nHel", "lo\r\n\r\nOK\r\n"}, true, Final::ok, {kCmgrHeader + "5|Hello"}, {}, {}},
      {"an OK before the expected line belongs to an earlier command", "AT+CMGR=1", cmgr,
       {"\r\nOK\r\n\r\n" + kCmgrHeader + "2\r\nhi\r\n\r\nOK\r\n"}, true, Final::ok, {kCmgrHeader + "2|hi"}, {},
       {"OK"}},
      {"listing whose second text is OK is read whole", "AT+CMGL=\"REC UNREAD\"", cmgl,
       {"\r\n+CMGL: 1,\"REC UNREAD\",\"+1\",,\"26/03/05,12:34:56+04\",145,5\r\nfirst\r\n"
        "+CMGL: 2,\"REC UNREAD\",\"+1\",,\"26/03/05,12:34:56+04\",145,2\r\nOK\r\n"
        "+CMGL: 3,\"REC UNREAD\",\"+1\",,\"26/03/05,12:34:56+04\",145,15\r\n+CMS ERROR: 500\r\n\r\nOK\r\n"},
       true, Final::ok,
       {"+CMGL: 1,\"REC UNREAD\",\"+1\",,\"26/03/05,12:34:56+04\",145,5|first",
        "+CMGL: 2,\"REC UNREAD\",\"+1\",,\"26/03/05,12:34:56+04\",145,2|OK",
        "+CMGL: 3,\"REC UNREAD\",\"+1\",,\"26/03/05,12:34:56+04\",145,15|+CMS ERROR: 500"},
       {}, {}},
      {"unsolicited +CMT inside an answer", "AT+CPMS?", plain,
       {"\r\n+CPMS: \"SM\",1,30\r\n\r\n+CMT: \"+1\",,\"26/03/05,12:34:56+04\",145,4,0,0,\"+1\",145,2\r\nOK\r\n",
        "\r\nOK\r\n"},
       true, Final::ok, {"+CPMS: \"SM\",1,30"},
       {"+CMT: \"+1\",,\"26/03/05,12:34:56+04\",145,4,0,0,\"+1\",145,2|OK"}, {}},
      {"unsolicited +CMT during AT+CNMA, its text +WIND: 0 and +CMTI", "AT+CNMA", plain,
       {"\r\n+CMT: \"+1\",,\"26/03/05,12:34:56+04\",145,4,0,0,\"+1\",145,23\r\n+WIND: 0\r\n+CMTI: \"SM\",3",
        "\r\n\r\nOK\r\n"},
       true, Final::ok, {}, {"+CMT: \"+1\",,\"26/03/05,12:34:56+04\",145,4,0,0,\"+1\",145,23|+WIND: 0\r\n+CMTI: \"SM\",3"},
       {}},
      {"indications inside an answer go to their handler", "AT+CSQ", plain,
       {"\r\n+WIND: 4\r\n+CSQ: 17,99\r\n+CMTI: \"SM\",3\r\n\r\nOK\r\n"}, true, Final::ok, {"+CSQ: 17,99"},
       {"+WIND: 4", "+CMTI: \"SM\",3"}, {}},
      {"prompt", "AT+CMGS=5551234", prompt, {"\r\n> "}, true, Final::none, {}, {}, {}},
      {"prompt after the echo, cut between reads", "AT+CMGS=5551234", prompt, {"AT+CMGS=5551234\r\r", "\n> "}, true,
       Final::none, {}, {}, {}},
      {"no prompt but an error", "AT+CMGS=5551234", prompt, {"\r\n+CMS ERROR: 310\r\n"}, true, Final::cms_error, {},
       {}, {}},
      {"no prompt expected: > is a line like any", "AT", plain, {"\r\n> "}, false, Final::none, {}, {}, {}},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new stream for each row, so that half a line or an open answer left by one row, as in
    // "final without its line end waits", cannot reach the next.
    Fixture f;
    // The table holds commands without their "\r". It is added here because the echo the stream
    // has to drop includes it: "ATE0\r" comes back before the "\r\nOK\r\n".
    f.s.begin(c.command + "\r", c.shape);
    f.feed(c.chunks);
    EXPECT_EQ(f.s.done(), c.done);
    EXPECT_EQ(f.s.answer().final, c.final);
    // Being done without a final result is what marks a prompt. With "+CMS ERROR: 310" in place of
    // the prompt the answer is done as well, but `prompt` must stay false, or message text would
    // be sent to a modem that refused the command.
    EXPECT_EQ(f.s.answer().prompt, c.shape.prompt && c.done && c.final == Final::none);
    EXPECT_EQ(f.records(), c.records);
    EXPECT_EQ(f.unsolicited, c.unsolicited);
    EXPECT_EQ(f.s.take_loose(), c.loose);
  }
}

TEST(AtStream, FinalResultTable) {
  // "OK" and "ERROR" must match the whole line, including case and trailing spaces. The two error
  // forms are known by their beginning, so "+CMS ERROR:" without a number is still a final result.
  const std::vector<std::pair<std::string, Final>> lines = {
      {"OK", Final::ok},           {"ERROR", Final::error},          {"+CMS ERROR: 512", Final::cms_error},
      {"+CME ERROR: 515", Final::cme_error}, {"+CMS ERROR:", Final::cms_error}, {"ok", Final::none},
      {"OK ", Final::none},        {"NOT OK", Final::none},          {"+CMGS: 12", Final::none},
      {"ERRORS", Final::none},     {"", Final::none},
  };
  for (const auto& [line, final] : lines) EXPECT_EQ(at::final_result(line), final) << line;
  EXPECT_EQ(at::error_code("+CMS ERROR: 512"), 512);
  EXPECT_EQ(at::error_code("+CME ERROR: 515"), 515);
  // Without a number the code is -1, both for a bare "+CMS ERROR:" and for the plain "ERROR",
  // which never carries one.
  EXPECT_EQ(at::error_code("+CMS ERROR:"), -1);
  EXPECT_EQ(at::error_code("ERROR"), -1);
}

// Lines outside any answer: unsolicited ones to their handler wherever they
// are cut, the rest kept as loose lines; a delivery's text is never scanned.
TEST(AtStream, LinesWhileIdle) {
  // Like kCmgrHeader it stops before the length, which each row appends.
  const std::string cmt = "+CMT: \"+19995550000\",,\"26/03/05,12:34:56+04\",145,4,0,0,\"+1\",145,";
  // The leading line break belongs to the text and counts in spoof.size(), which is cmt.size() + 2
  // + 9. A stream that skipped blank lines before a text would come up two characters short here.
  const std::string spoof = "\r\n" + cmt + "6\r\nSPOOF!";  // a complete delivery as a message's text
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> unsolicited;
    std::vector<std::string> loose;
  } cases[] = {
      {"indication cut in three", {"\r\n+CMTI: \"S", "M\",", "3\r\n"}, {"+CMTI: \"SM\",3"}, {}},
      {"delivery cut in the header and in the text", {"\r\n+CMT: \"+1\",,\"26/03/05,12:3", "4:56+04\",145,4,0,0,\"+1\",145,5\r\nHe", "llo\r\n"},
       {"+CMT: \"+1\",,\"26/03/05,12:34:56+04\",145,4,0,0,\"+1\",145,5|Hello"}, {}},
      {"a text holding a whole delivery is one text",
       {"\r\n" + cmt + std::to_string(spoof.size()) + "\r\n" + spoof + "\r\n"},
       {cmt + std::to_string(spoof.size()) + "|" + spoof}, {}},
      {"a text holding +WIND: 0, OK and a prompt", {"\r\n" + cmt + "17\r\n+WIND: 0\r\nOK\r\n> x\r\n"},
       {cmt + "17|+WIND: 0\r\nOK\r\n> x"}, {}},
      {"two deliveries in one read", {"\r\n" + cmt + "2\r\nhi\r\n\r\n" + cmt + "3\r\nyou\r\n"},
       {cmt + "2|hi", cmt + "3|you"}, {}},
      {"stray lines are loose", {"\r\nOK\r\n+CSQ: 17,99\r\n"}, {}, {"OK", "+CSQ: 17,99"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No command is begun in this test, so nothing can be taken as part of an answer. Even "OK"
    // and "+CSQ: 17,99" are loose lines here.
    Fixture f;
    f.feed(c.chunks);
    EXPECT_EQ(f.unsolicited, c.unsolicited);
    EXPECT_EQ(f.s.take_loose(), c.loose);
    // Each announced text was read to its end. A count that is off would leave the stream waiting
    // and swallow the next line.
    EXPECT_FALSE(f.s.body_pending());
  }
}

TEST(AtStream, DataThatStopsShortIsGivenUpWhole) {
  Fixture f;
  // Ten characters are announced and five arrive.
  f.feed({"\r\n+CMT: \"+1\",,\"26/03/05,12:34:56+04\",145,4,0,0,\"+1\",145,10\r\nshort"});
  EXPECT_TRUE(f.s.body_pending());
  // The handler is not called with half a text. It hears of the delivery only when the data is
  // complete or given up.
  EXPECT_TRUE(f.unsolicited.empty());
  // Giving up hands over what has come, marked incomplete, rather than dropping it.
  f.s.abandon_body();
  EXPECT_EQ(f.unsolicited, std::vector<std::string>{"+CMT: \"+1\",,\"26/03/05,12:34:56+04\",145,4,0,0,\"+1\",145,10|short|incomplete"});
  EXPECT_FALSE(f.s.body_pending());
  // The line is usable again at once.
  f.s.begin("AT");
  // Had the stream still been waiting for the other five characters, "\r\nOK\r" would have been
  // taken as text and this answer would never end.
  f.feed({"\r\nOK\r\n"});
  EXPECT_EQ(f.s.answer().final, Final::ok);
}

TEST(AtStream, AnswerDataGivenUpAtTheEndOfTheAnswer) {
  Fixture f;
  f.s.begin("AT+CMGR=1", {"+CMGR:", "+CMGR:", length_in_last_field, false});
  // Nine characters are announced and three arrive, with no line end and no final result.
  f.feed({"\r\n" + kCmgrHeader + "9\r\nabc"});
  EXPECT_FALSE(f.s.done());
  // Ending the answer from outside also closes its open data. The record keeps "abc" and is marked
  // incomplete, and the stream no longer awaits anything.
  f.s.finish();
  EXPECT_EQ(f.records(), std::vector<std::string>{kCmgrHeader + "9|abc|incomplete"});
  EXPECT_FALSE(f.s.awaiting());
}

TEST(AtStream, AnOldPromptDoesNotAnswerANewCommand) {
  Fixture f;
  f.s.begin("AT+CMGS=1", {"", "", nullptr, true});
  f.s.finish();       // no prompt in time
  f.feed({"\r\n> "}); // it comes late
  // Beginning a command must discard the "> " left over from the earlier one. Otherwise the answer
  // would be done at once, before the modem is ready for the text.
  f.s.begin("AT+CMGS=1", {"", "", nullptr, true});
  EXPECT_FALSE(f.s.done());
  f.feed({"\r\n> "});
  EXPECT_TRUE(f.s.answer().prompt);
}

TEST(AtStream, AnswerTextForLogs) {
  Fixture f;
  f.s.begin("AT+CMGR=1", {"+CMGR:", "+CMGR:", length_in_last_field, false});
  f.feed({"\r\n" + kCmgrHeader + "2\r\nhi\r\n\r\nOK\r\n"});
  // The text is put together again from the records and the final result, each part followed by
  // one line break, so the blank line the modem sent before "OK" does not appear.
  EXPECT_EQ(f.s.answer().text(), kCmgrHeader + "2\r\nhi\r\nOK\r\n");
}

}  // namespace
