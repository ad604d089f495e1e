// Signal reading and LEDs, rates, and the statistics file.
#include "mdmlink/status/modem_status.h"

#include "tests/mdmlink/mdm_fixture.h"

namespace {

using fake::MdmTest;

// In "+CSQ: 17,99" the colon is at index 4, so the number starts at index 6 and ends at the comma.
// A missing number gives -1, which stays distinct from 99, a value that is passed on as read.
TEST(SignalReading, TheNumberTwoCharactersAfterTheFirstColon) {
  struct Case {
    const char* answer;
    int reading;
  } cases[] = {
      {"+CSQ: 17,99", 17},
      {"CSQ: 21,99", 21},
      {"+CSQ: 99,99", 99},
      {"+CSQ: 5", 5},
      {"+CSQ:", -1},
      {"+CSQ: ,99", -1},
      {"no colon here", -1},
      {"", -1},
  };
  for (auto& c : cases) EXPECT_EQ(parse_signal_reading(c.answer), c.reading) << c.answer;
}

// The lower bounds are 7, 15 and 24, and all three LEDs share the upper bound 49. A reading of 50
// or more therefore turns everything off instead of counting as very strong.
TEST(SignalLeds, ThresholdsOfTheThreeLeds) {
  MdmProcess p;
  p.status.set_signal_thresholds();
  struct Case {
    int reading;
    bool seven, eight, nine;
  } cases[] = {
      {-1, false, false, false}, {6, false, false, false}, {7, true, false, false},
      {14, true, false, false},  {15, true, true, false},  {17, true, true, false},
      {23, true, true, false},   {24, true, true, true},   {49, true, true, true},
      {50, false, false, false}, {99, false, false, false},
  };
  for (auto& c : cases) {
    // Left uninitialised, so signal_leds_for has to write all three elements, the unlit ones too.
    bool lit[3];
    p.status.signal_leds_for(c.reading, lit);
    EXPECT_EQ(lit[0], c.seven) << c.reading;
    EXPECT_EQ(lit[1], c.eight) << c.reading;
    EXPECT_EQ(lit[2], c.nine) << c.reading;
  }
}

// The rows share one modem and one LED file, so their order matters: the ERROR row expects what
// the row with 24 left behind.
TEST_F(MdmTest, SignalReadingSetsSigValAndTheLeds) {
  p().status.set_signal_thresholds();
  struct Case {
    const char* answer;
    const char* sig;
    const char* leds;
  } cases[] = {
      {"\r\n+CSQ: 17,99\r\n\r\nOK\r\n", "17", "7=on 8=on 9=off\n"},
      {"\r\n+CSQ: 99,99\r\n\r\nOK\r\n", "99", "7=off 8=off 9=off\n"},
      {"\r\n+CSQ: 24,0\r\n\r\nOK\r\n", "24", "7=on 8=on 9=on\n"},
      {"\r\nERROR\r\n", "24", "7=on 8=on 9=on\n"},  // unchanged
  };
  for (auto& c : cases) {
    line_.respond = [&](const std::string& command) {
      return command == "AT+CSQ" ? std::string(c.answer) : std::string();
    };
    p().status.update_signal_strength();
    EXPECT_STREQ(modem().stats.sigVal, c.sig) << c.answer;
    EXPECT_EQ(read(kSignalLedsFile), c.leds) << c.answer;
  }
  // One query per update, the ERROR answer included: a failed reading is not retried.
  EXPECT_EQ(line_.count("AT+CSQ"), 4);
  // A device that cannot be opened is logged, yet the LED file was still written above.
  EXPECT_NE(syslog().find("Unable to open LED device"), std::string::npos);
}

TEST_F(MdmTest, SignalCommandDecidesWhatAnswerCounts) {
  struct Case {
    const char* command;
    const char* answer;
    const char* sig;
  } cases[] = {
      {"AT+CCED=0,1", "\r\n+CCED=0,1: 12,3\r\n\r\nOK\r\n", "12"},
      {"AT+CCED=0,1", "\r\n+CCED: 31,3\r\n\r\nOK\r\n", "0"},  // "+CCED=0,1" is not in it
      {"ATCSQ", "\r\n+CSQ: 20,0\r\n\r\nOK\r\n", "0"},         // no "+": never matches
  };
  for (auto& c : cases) {
    // Resets the value, so that a rejected answer shows as "0" and not as the 12 of the first row.
    std::snprintf(modem().stats.sigVal, sizeof modem().stats.sigVal, "0");
    std::snprintf(p().status.signal_command, sizeof p().status.signal_command, "%s", c.command);
    line_.respond = [&](const std::string&) { return std::string(c.answer); };
    p().status.update_signal_strength();
    EXPECT_STREQ(modem().stats.sigVal, c.sig) << c.command << " " << c.answer;
    EXPECT_EQ(line_.commands().back(), c.command);
  }
}

TEST_F(MdmTest, LedDeviceThatRefusesRequestsIsLoggedPerLed) {
  // Reading 17 asks for seven and eight on and nine off. All three requests are tried although
  // each one fails, the call still returns 1, and no LED file appears.
  write("/dev/ledman", "");  // opens, but is no LED driver
  EXPECT_EQ(p().status.toggle_gpio_pins(17), 1);
  const std::string log = syslog();
  EXPECT_NE(log.find("GPIO SEVEN set to ON Failed"), std::string::npos);
  EXPECT_NE(log.find("GPIO EIGHT set to ON Failed"), std::string::npos);
  EXPECT_NE(log.find("GPIO NINE set to OFF Failed"), std::string::npos);
  EXPECT_FALSE(exists(kSignalLedsFile));
}

// One Statistics object serves all rows. 120 / 7 gives 17 and 7 / 7 gives 1; the row with 0
// minutes must not divide and keeps those two rates.
TEST(UpdateRates, PerMinuteRoundedDown) {
  Statistics stats;
  struct Case {
    int sent, received, minutes, send_rate, recv_rate;
  } cases[] = {{7, 0, 3, 2, 0}, {0, 9, 2, 0, 4}, {120, 7, 7, 17, 1}, {5, 5, 0, 17, 1}};
  for (auto& c : cases) {
    stats.sent_count = c.sent;
    stats.received_count = c.received;
    stats.update_rates(c.minutes);
    EXPECT_EQ(stats.send_rate, c.send_rate);
    EXPECT_EQ(stats.recv_rate, c.recv_rate);
  }
}

TEST_F(MdmTest, StatisticsFileHoldsTheFiveLinesInOrder) {
  std::snprintf(modem().stats.sigVal, sizeof modem().stats.sigVal, "17");
  modem().stats.smsCount = 42;
  modem().stats.send_rate = 3;
  modem().stats.recv_rate = 1;
  std::snprintf(modem().sim_status, sizeof modem().sim_status, "Enabled");
  p().status.write_stats_file();
  EXPECT_EQ(read("/var/run/sms_stats_modem0"),
            "sigVal=17\nsmsCount=42\nsend_rate=3\nrecv_rate=1\nsim_status=Enabled\n");

  // A new process reads it back.
  MdmProcess next;
  // The second process starts from its own initial values, so matching fields can only come from
  // the file; the argument 0 selects sms_stats_modem0.
  next.status.read_stats_file(0);
  EXPECT_STREQ(next.modem.stats.sigVal, "17");
  EXPECT_EQ(next.modem.stats.smsCount, 42);
  EXPECT_EQ(next.modem.stats.send_rate, 3);
  EXPECT_EQ(next.modem.stats.recv_rate, 1);
  EXPECT_STREQ(next.modem.sim_status, "Enabled");
}

TEST_F(MdmTest, PartialOrMissingStatisticsFileKeepsTheInitialValues) {
  write("/var/run/sms_stats_modem0", "smsCount=12\n");
  p().status.read_stats_file(0);
  EXPECT_EQ(modem().stats.smsCount, 12);
  EXPECT_STREQ(modem().stats.sigVal, "0");
  EXPECT_EQ(modem().stats.send_rate, 0);
  EXPECT_STREQ(modem().sim_status, "Disabled - No SIM");

  // 5 differs from both the initial value and the 12 in modem 0's file, so a reset or a read of
  // the wrong file would show.
  modem().stats.smsCount = 5;
  p().status.read_stats_file(3);  // no such file
  EXPECT_EQ(modem().stats.smsCount, 5);
}

TEST_F(MdmTest, UnwritableStatisticsFileIsNoError) {
  // A regular file cannot replace a directory, so the write cannot complete. The call must still
  // return normally and leave no temporary file behind.
  platform::mkdir_p("/var/run/sms_stats_modem0");  // a directory in the way
  p().status.write_stats_file();
  EXPECT_FALSE(exists("/var/run/sms_stats_modem0.tmp"));
}

}  // namespace
