// The leveled logger and the message logs, observed on standard error and in
// the sandbox's system-log mirror.
#include "common/logging.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "common/platform.h"
#include "tests/common/sandbox_root.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The search resumes one character after each hit and not after the whole needle, so overlapping
// hits count separately: "aa" occurs twice in "aaa".
size_t count_of(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t pos = haystack.find(needle); pos != std::string::npos;
       pos = haystack.find(needle, pos + 1)) {
    ++n;
  }
  return n;
}

// Epoch seconds of a UTC calendar time.
double utc(int year, int month, int day, int hour, int minute, double second) {
  // Clearing the structure leaves the seconds at zero; they are added at the end as a double,
  // because struct tm has no fractions. Years count from 1900 and months from 0, and timegm reads
  // the fields as UTC whatever TZ says.
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  return static_cast<double>(timegm(&tm)) + second;
}

// Each test gets its own sandbox, which supplies the level file and collects the system-log
// mirror, and its own fake clock starting at noon on 1 June 2026. Time moves only when a test
// calls set or advance, so stamps and refresh intervals can be predicted exactly.
class LoggerTest : public testing::Test {
 protected:
  // The time zone is fixed to UTC so that stamps agree with the times built by utc() on a machine
  // in any zone; tzset makes the C library take up the changed variable.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The clock is handed over by address, so later changes to clock_ show in the next log call
    // without installing it again.
    platform::set_clock(&clock_);
  }
  void set_level_file(const std::string& content) { box_.write("/var/config/general_conf", content); }

  testroot::SandboxRoot box_;
  platform::FakeClock clock_{utc(2026, 6, 1, 12, 0, 0)};
};

// Month, day, year and minute are padded to two digits, but hour and seconds are not: 9:05 and
// 7.25 seconds print as 9:05:7.250. The 59.999 row would expose rounding that carries the seconds
// to 60.
TEST_F(LoggerTest, TimestampIsMonthDayYearHourMinuteAndUnpaddedSeconds) {
  struct Case {
    double when;
    const char* stamp;
  } cases[] = {
      {utc(2009, 3, 15, 9, 5, 7.25), "[03/15/09 9:05:7.250]"},
      {utc(2026, 12, 31, 23, 59, 59.999), "[12/31/26 23:59:59.999]"},
      {utc(2000, 1, 1, 0, 0, 0), "[01/01/00 0:00:0.000]"},
      {utc(2031, 10, 4, 14, 7, 42.5), "[10/04/31 14:07:42.500]"},
  };
  set_level_file("log_level=5\n");
  for (const auto& c : cases) {
    clock_.set(c.when);
    CaptureStderr();
    log_printf(1, "hello");
    std::string err = GetCapturedStderr();
    // The text is searched and not compared as a whole, because a line about the refreshed level
    // may stand before it.
    EXPECT_NE(err.find(std::string(c.stamp) + " hello\n"), std::string::npos) << err;
  }
}

// A message passes when its level is not above the configured one. The value is read as a leading
// number: " 4" and "4x" give 4, "abc" gives 0, which silences even level 1, and 9 is taken as it
// is. A missing file or a key not directly followed by "=" falls back to 3, and the first matching
// line wins.
TEST_F(LoggerTest, ConfiguredLevelDecidesWhatReachesBothSinks) {
  struct Case {
    const char* file;  // nullptr: no general_conf
    int message_level;
    bool logged;
    const char* refresh_line;
    int level_after;
  } cases[] = {
      {"log_level=5\n", 5, true, "Read configured log level value: 5.", 5},
      {"log_level=3\n", 5, false, "Read configured log level value: 3.", 3},
      {"log_level=3\n", 3, true, "Read configured log level value: 3.", 3},
      {"log_level =5\n", 4, false, "Error reading log level setting. Default to 3.", 3},
      {"log_level =5\n", 3, true, "Error reading log level setting. Default to 3.", 3},
      {nullptr, 3, true, "Error reading log level setting. Default to 3.", 3},
      {"log_levels=5\n", 4, false, "Error reading log level setting. Default to 3.", 3},
      {"log_level=0\n", 1, false, "Read configured log level value: 0.", 0},
      {"log_level=abc\n", 1, false, "Read configured log level value: 0.", 0},
      {"log_level= 4\n", 4, true, "Read configured log level value: 4.", 4},
      {"log_level=4x\n", 5, false, "Read configured log level value: 4.", 4},
      {"log_level=9\n", 5, true, "Read configured log level value: 9.", 9},
      {"a=1\nlog_level=2\nlog_level=5\n", 3, false, "Read configured log level value: 2.", 2},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file != nullptr ? c.file : "(no file)");
    if (c.file != nullptr) {
      set_level_file(c.file);
    } else {
      platform::unlink("/var/config/general_conf");
    }
    // The clock stands still during the loop, so without the reset the level from the first row
    // would stay in force and the later files would not be read.
    logger_reset_for_tests();
    // The running number makes each text unique. The mirror keeps the lines of earlier rows, so a
    // repeated text could make a dropped message look logged.
    std::string text = "message number " + std::to_string(++n) + " at level " +
                       std::to_string(c.message_level);
    CaptureStderr();
    log_printf(c.message_level, "%s", text.c_str());
    std::string err = GetCapturedStderr();
    EXPECT_EQ(logger_current_level(), c.level_after);
    // The line about the level must appear once even at level 0, so it is not subject to the
    // filter that it reports on.
    EXPECT_EQ(count_of(err, std::string("] ") + c.refresh_line + "\n"), 1u) << err;
    EXPECT_EQ(err.find("] " + text + "\n") != std::string::npos, c.logged) << err;
    std::string mirrored = box_.syslog();
    EXPECT_EQ(mirrored.find(": debug: [06/01/26 12:00:0.000] " + text + "\n") != std::string::npos,
              c.logged)
        << mirrored;
    // The refresh lines never reach the system log.
    EXPECT_EQ(mirrored.find(c.refresh_line), std::string::npos);
  }
}

// The minute is counted from the last refresh and not from the last message. The file is read at 0
// seconds, not at 60, again at 61, not at 120, and again at 122, which is 61 seconds after the
// second read.
TEST_F(LoggerTest, LevelIsReReadAtMostOnceAMinuteEvenWhenTheMessageIsDropped) {
  set_level_file("log_level=5\n");
  CaptureStderr();
  log_printf(5, "first");  // the first call of the process always reads the file
  std::string err = GetCapturedStderr();
  EXPECT_NE(err.find("Read configured log level value: 5."), std::string::npos);
  EXPECT_NE(err.find("] first\n"), std::string::npos);

  set_level_file("log_level=2\n");
  clock_.advance(60);  // not more than a minute: no refresh yet
  CaptureStderr();
  log_printf(5, "second");
  err = GetCapturedStderr();
  EXPECT_EQ(err.find("Read configured"), std::string::npos) << err;
  EXPECT_NE(err.find("] second\n"), std::string::npos);

  clock_.advance(1);
  CaptureStderr();
  log_printf(5, "third");  // dropped, yet it refreshed the level
  // The new level already applies to the message that triggered the refresh: "third" is judged by
  // 2, although 5 was in force when the call began.
  err = GetCapturedStderr();
  EXPECT_NE(err.find("Read configured log level value: 2."), std::string::npos) << err;
  EXPECT_EQ(err.find("third"), std::string::npos);
  EXPECT_EQ(logger_current_level(), 2);

  set_level_file("log_level=5\n");
  clock_.advance(59);
  CaptureStderr();
  log_printf(5, "fourth");
  err = GetCapturedStderr();
  // The file already says 5, but the level in memory is still 2, so neither the message nor a
  // refresh line may appear.
  EXPECT_EQ(err, "");
  EXPECT_EQ(logger_current_level(), 2);

  clock_.advance(2);
  CaptureStderr();
  log_printf(5, "fifth");
  err = GetCapturedStderr();
  EXPECT_NE(err.find("] fifth\n"), std::string::npos) << err;
  EXPECT_EQ(count_of(box_.syslog(), "debug: "), 3u);  // first, second, fifth
}

// The return value is the length after the cut, 5020, where snprintf would report the full 6000.
// Finding a run of 5020 characters but none of 5021 fixes the limit exactly in both sinks.
TEST_F(LoggerTest, LongMessagesAreCutAt5020Characters) {
  set_level_file("log_level=5\n");
  std::string big(6000, 'x');
  CaptureStderr();
  int n = log_printf(3, "%s", big.c_str());
  std::string err = GetCapturedStderr();
  EXPECT_EQ(n, 5020);
  EXPECT_NE(err.find("] " + std::string(5020, 'x') + "\n"), std::string::npos);
  EXPECT_EQ(err.find(std::string(5021, 'x')), std::string::npos);
  std::string mirrored = box_.syslog();
  EXPECT_NE(mirrored.find(" " + std::string(5020, 'x') + "\n"), std::string::npos);
  EXPECT_EQ(mirrored.find(std::string(5021, 'x')), std::string::npos);
}

TEST_F(LoggerTest, FormatsLikePrintfAndKeepsATrailingLineFeed) {
  set_level_file("log_level=5\n");
  CaptureStderr();
  int n = log_printf(2, "debug: %s: %d: %s: value %05.1f\n", "send_queue", 42, "fn", 3.14159);
  std::string err = GetCapturedStderr();
  std::string text = "debug: send_queue: 42: fn: value 003.1\n";
  // The returned length covers the formatted text with its own line feed, but neither the stamp
  // nor the line feed that the logger adds.
  EXPECT_EQ(n, static_cast<int>(text.size()));
  EXPECT_NE(err.find("] " + text + "\n"), std::string::npos) << err;  // an empty line follows
}

// One call produces two kinds of line: an info line written whatever the level is, and an echo
// through the leveled logger at level 1 that also names the device.
TEST_F(LoggerTest, LivelogWritesTheConversationLineAndTheLevelOneEcho) {
  livelog_set_device("/dev/ttyS0");
  set_level_file("log_level=1\n");
  livelog("AT+CSQ", "SEND");
  std::string mirrored = box_.syslog();
  EXPECT_NE(mirrored.find(": info: livelog: [SEND] : AT+CSQ\n"), std::string::npos) << mirrored;
  // The position of the prefix is kept so that the search for the echo starts there and does not
  // match text in front of it.
  size_t at = mirrored.find("debug: common/utilities: ");
  ASSERT_NE(at, std::string::npos) << mirrored;
  EXPECT_NE(mirrored.find(": livelog: tty[/dev/ttyS0]: livelog: [SEND] : [AT+CSQ]\n", at),
            std::string::npos)
      << mirrored;

  // A silenced logger still keeps the conversation.
  set_level_file("log_level=0\n");
  // The clock has not moved, so the level 1 read earlier would remain in force without this reset
  // and the echo would still be written.
  logger_reset_for_tests();
  livelog("+CSQ: 17,0", "RECV");
  mirrored = box_.syslog();
  EXPECT_NE(mirrored.find(": info: livelog: [RECV] : +CSQ: 17,0\n"), std::string::npos);
  // The mirror still holds the echo of the first call, so the check looks for the bracketed form
  // with RECV, which that call did not produce.
  EXPECT_EQ(mirrored.find("[RECV] : [+CSQ: 17,0]"), std::string::npos);
  // The device name is kept outside the fixture, so it is cleared here to keep it from reaching
  // later tests in the same process.
  livelog_set_device("");
}

// For received texts the caller's buffer itself is cut at the first "OK", even where that is part
// of the message: "Hello there OK more OK" keeps "Hello there ". A text that begins with "OK"
// becomes empty. Sent and failed texts are logged and left as they are.
TEST_F(LoggerTest, SmsLogCutsReceivedTextsAtTheirResultCode) {
  struct Case {
    const char* direction;
    const char* log_name;
    const char* number;
    const char* text;
    const char* logged;
    const char* buffer_after;
  } cases[] = {
      {"RECV FROM", "recvlog", "+4912345", "OK", "recvlog: [RECV FROM] : +4912345 : [MSG] : ",
       ""},
      {"RECV FROM", "recvlog", "+4912345", "Hello there OK more OK",
       "recvlog: [RECV FROM] : +4912345 : [MSG] : Hello there ", "Hello there "},
      {"RECV FROM", "recvlog", "+4912345", "no result code",
       "recvlog: [RECV FROM] : +4912345 : [MSG] : no result code", "no result code"},
      {"SENT TO", "sentlog", "+4912345", "OK then", "sentlog: [SENT TO] : +4912345 : [MSG] : OK then",
       "OK then"},
      {"FAILED TO", "faillog", "TRIGGER", "Book OK", "faillog: [FAILED TO] : TRIGGER : [MSG] : Book OK",
       "Book OK"},
  };
  for (const auto& c : cases) {
    // sms_log may shorten its argument, so it gets a writable copy; the literal in the table must
    // not be modified.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s", c.text);
    sms_log(c.number, c.direction, c.log_name, buf);
    EXPECT_STREQ(buf, c.buffer_after);
    // The line feed at the end of the searched text matters for the first row: its logged line
    // ends right after "[MSG] : ", and without it any longer received text would match too.
    EXPECT_NE(box_.syslog().find(std::string(": info: ") + c.logged + "\n"), std::string::npos)
        << c.logged << "\n"
        << box_.syslog();
  }
}

}  // namespace
