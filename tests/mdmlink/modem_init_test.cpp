// Modem reset and initialisation, user init strings, format and character
// set, and the SIM and readiness indications, against a scripted modem.
#include "mdmlink/modem/modem.h"

#include <map>
#include <vector>

#include "tests/mdmlink/mdm_fixture.h"

namespace {

// The nine commands of a full reset in the order they must be sent. The format command stands at
// index 4, which the PDU test relies on, and it reads "AT+CMGF=1" only as long as text mode is
// configured.
const std::vector<std::string> kStartupList = {
    "ATE0",      "AT+WIND=9", "AT+CMEE=1", "AT+IPR?",          "AT+CMGF=1",
    "AT+CSDH=1", "AT+WUSS=1", "AT+CSMS=1", "AT+CNMI=2,2,0,0,0"};

class ModemInit : public fake::MdmTest {
 protected:
  void SetUp() override {
    MdmTest::SetUp();
    // Commands are answered through a member function, so a test can change the modem's behaviour
    // halfway by setting `special_` or `announce_ready_`, or wrap `answer` in a lambda of its own.
    line_.respond = [this](const std::string& c) { return answer(c); };
  }

  // A well-behaved modem: "OK" to everything, ready after "AT+WIND=9".
  std::string answer(const std::string& command) {
    // The time is noted before the answer is chosen, so refused commands are on record too. Each
    // command keeps a list, one entry per attempt.
    times_[command].push_back(clock_.now());
    // The overrides come first, so that a test can replace even the built-in answers such as the
    // one to "AT+IPR?".
    auto special = special_.find(command);
    if (special != special_.end()) return special->second;
    // The readiness line travels in the same write as the "OK", so it is already there when the
    // code begins to wait for it.
    if (command == "AT+WIND=9" && announce_ready_) return "\r\nOK\r\n\r\n+WIND: 4\r\n";
    if (command == "AT+IPR?") return "\r\n+IPR: 115200\r\n\r\nOK\r\n";
    if (command == "AT+CPMS?") return "\r\n+CPMS: \"SM\",0,30,\"SM\",0,30,\"SM\",0,30\r\n\r\nOK\r\n";
    return "\r\nOK\r\n";
  }

  // The commands from `first` on, up to the first one not in the start-up list.
  std::vector<std::string> walk_from(int first) {
    std::vector<std::string> out;
    const auto& c = line_.commands();
    // The copy ends by count: up to nine commands from `first` on, whatever they are, so that a
    // foreign command in between shows up as a difference. User strings sent after the list are
    // left out.
    for (size_t i = static_cast<size_t>(first); i < c.size() && out.size() < kStartupList.size();
         ++i) {
      out.push_back(c[i]);
    }
    return out;
  }

  bool announce_ready_ = true;
  // Exact command to complete answer, line breaks included.
  std::map<std::string, std::string> special_;
  std::map<std::string, std::vector<double>> times_;
};

TEST_F(ModemInit, ResetSendsTheStartupListInOrderThenTheUserStrings) {
  write("/var/config/mdm0_initstrings",
        "status=enable\ninitstring1=AT+CSCS=\"GSM\"\ninitstring2=ATS0=0\nsim_number=+1555\n");
  modem().resetmodem();
  const auto& c = line_.commands();
  ASSERT_FALSE(c.empty());
  EXPECT_EQ(c[0], "AT+CFUN=0");
  EXPECT_EQ(walk_from(1), kStartupList);
  int strings = index_of("AT+CSCS=\"GSM\"");
  // Index 0 is the reset and 1 to 9 are the start-up list, so the first user string can come at 10
  // at the earliest.
  ASSERT_GT(strings, 9);
  // The two strings follow each other directly. The "status" and "sim_number" lines of the file
  // are not sent to the modem.
  EXPECT_EQ(index_of("ATS0=0"), strings + 1);
  EXPECT_EQ(status_[0], '1');
  EXPECT_EQ(modem().modem_initialised, 1);
  EXPECT_EQ(modem().modem_enabled, 1);
  // The encoding was taken from the user string that selects "GSM", not from a call that sets it.
  EXPECT_EQ(modem().configured_encoding, 1);
  EXPECT_EQ(modem().modem_encoding, 1);
  // The serial driver's reset request fails on a pseudo-terminal; the reset goes on.
  EXPECT_NE(syslog().find("livelog: [SEND] : Modem Reset unsuccessful"), std::string::npos);
  // "+WIND: 4" came with "AT+WIND=9": no waiting before "AT+CMEE=1".
  EXPECT_LT(times_["AT+CMEE=1"][0] - times_["AT+WIND=9"][0], 10);
}

TEST_F(ModemInit, WithoutReadinessItPolls21Times20SecondsApartThenGoesOn) {
  announce_ready_ = false;
  EXPECT_EQ(modem().init_modem(), 1);
  // The wait lies between these two commands: 21 polls of 20 seconds are 420 seconds on the fake
  // clock. The margin of ten covers the short pauses around them.
  const double waited = times_["AT+CMEE=1"][0] - times_["AT+WIND=9"][0];
  EXPECT_GE(waited, 21 * 20);
  EXPECT_LT(waited, 21 * 20 + 10);
  EXPECT_EQ(syslog_count("Waiting for +WIND: 4"), 21u);
  EXPECT_EQ(walk_from(0), kStartupList);
  // The walk is reported as accepted although the modem never became ready. Only the readiness
  // line enables it.
  EXPECT_EQ(modem().modem_enabled, 0);
}

TEST_F(ModemInit, ReadinessArrivingDuringThePollsEndsThem) {
  announce_ready_ = false;
  int polls = 0;
  struct ReadyLater : fake::LineClock {
    using LineClock::LineClock;
    fake::ModemLine* line = nullptr;
    int* polls = nullptr;
    void sleep(double s) override {
      // A sleep of exactly 20 seconds is how a poll is recognised here, so this test depends on
      // that length. The line is sent before the third sleep and can be read right after it.
      if (s == 20 && ++*polls == 3) line->emit("\r\n+WIND: 4\r\n");
      LineClock::sleep(s);
    }
  } clock(&line_);
  clock.line = &line_;
  clock.polls = &polls;
  // Both clocks must agree, or the change of clock would look like a jump in time to the code.
  clock.set(clock_.now());
  platform::set_clock(&clock);
  EXPECT_EQ(modem().init_modem(), 1);
  platform::set_clock(&clock_);
  // Three sleeps and no fourth: the readiness line ended the polling.
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(modem().modem_enabled, 1);
}

TEST_F(ModemInit, AutomaticLineSpeedIsFixed) {
  // A speed of 0 is the automatic setting. It makes the walk put in two more commands, one that
  // fixes the speed and one that stores it, before it goes on with the format.
  special_["AT+IPR?"] = "\r\n+IPR: 0\r\n\r\nOK\r\n";
  EXPECT_EQ(modem().init_modem(), 1);
  int ipr = index_of("AT+IPR?");
  EXPECT_EQ(index_of("AT+IPR=115200"), ipr + 1);
  EXPECT_EQ(index_of("AT&W"), ipr + 2);
  EXPECT_EQ(index_of("AT+CMGF=1"), ipr + 3);
  // The modem gets at least five seconds after storing its settings before the next command.
  EXPECT_GE(times_["AT+CMGF=1"][0] - times_["AT&W"][0], 5);
}

TEST_F(ModemInit, LineSpeedFixFailingThreeTimesFailsTheWalk) {
  special_["AT+IPR?"] = "\r\n+IPR: 0\r\n\r\nOK\r\n";
  special_["AT&W"] = "\r\nERROR\r\n";
  EXPECT_EQ(modem().init_modem(), -1);
  // The two levels of repetition multiply: each of three tries sends "AT&W" up to four times,
  // which makes twelve.
  EXPECT_EQ(line_.count("AT&W"), 3 * 4);  // three tries of four attempts
  // A failed speed fix ends the walk on the spot, so the format command is never sent.
  EXPECT_EQ(index_of("AT+CMGF=1"), -1);
}

TEST_F(ModemInit, ThreeFailuresOfOneCommandFailTheWalkAndTheResetRepeats) {
  special_["AT+CSDH=1"] = "\r\nERROR\r\n";
  EXPECT_EQ(modem().init_modem(), -1);
  EXPECT_EQ(line_.count("AT+CSDH=1"), 3);

  // resetmodem goes round until the list is accepted.
  int refusals = 4;
  special_.clear();
  line_.respond = [&](const std::string& c) {
    if (c == "AT+CSDH=1" && refusals-- > 0) return std::string("\r\nERROR\r\n");
    return answer(c);
  };
  modem().resetmodem();
  EXPECT_EQ(line_.count("AT+CFUN=0"), 2);
  EXPECT_EQ(status_[0], '1');
  // Every round cancels a message prompt the modem may be at before its command.
  EXPECT_EQ(line_.escapes(), 2);
  // The literal is split because a hexadecimal escape takes in every hex digit that follows, and
  // the "A" of "AT" is one.
  EXPECT_NE(line_.raw().find("\x1b" "AT+CFUN=0\r"), std::string::npos);
}

TEST_F(ModemInit, BusyAnswersAreRetriedWithoutCountingFailures) {
  // Five busy answers are more than the three failures that would end the walk, so the test passes
  // only if busy is counted apart. With the accepted one the command is sent six times.
  int busy = 5;
  line_.respond = [&](const std::string& c) {
    if (c == "AT+CSMS=1" && busy-- > 0) return std::string("\r\n+CME ERROR: 515\r\n");
    return answer(c);
  };
  EXPECT_EQ(modem().init_modem(), 1);
  EXPECT_EQ(line_.count("AT+CSMS=1"), 6);
  EXPECT_EQ(syslog_count("Modem Busy. Retry:"), 5u);

  line_.respond = [&](const std::string& c) {
    if (c == "AT+CSMS=1") return std::string("\r\n+CME ERROR: 515\r\n");
    return answer(c);
  };
  // Patience with a busy modem has an end too: one that never gets free fails the walk instead of
  // holding it forever.
  EXPECT_EQ(modem().init_modem(), -1);
}

TEST_F(ModemInit, PduFormatComesFromApiConf) {
  struct Case {
    const char* conf;
    const char* format_command;
    int pdu;
    int combine;
  } cases[] = {
      {"pdu-status=enable\npdu-combinesend=enable\n", "AT+CMGF=0", 1, 1},
      {"pdu-status=enable\n", "AT+CMGF=0", 1, 0},
      {"pdu-status=disable\npdu-combinesend=enable\n", "AT+CMGF=1", 0, 0},
      {"pdu-status =enable\n", "AT+CMGF=1", 0, 0},
      {nullptr, "AT+CMGF=1", 0, 0},
  };
  for (auto& c : cases) {
    if (c.conf != nullptr) {
      write("/var/config/api.conf", c.conf);
    } else {
      platform::unlink("/var/config/api.conf");
    }
    // Cleared for each row, because the first one sets it and the second must show that it stays
    // off by default.
    modem().pdu_combine_send = 0;
    const size_t before = line_.commands().size();
    EXPECT_EQ(modem().init_modem(), 1);
    // The fifth command of the walk is the one that sets the format. The numbers run against each
    // other: PDU mode on is "AT+CMGF=0".
    EXPECT_EQ(line_.commands()[before + 4], c.format_command) << (c.conf ? c.conf : "none");
    EXPECT_EQ(modem().pdu_mode_status_config, c.pdu);
    EXPECT_EQ(modem().modem_pdu_mode, c.pdu);
    EXPECT_EQ(modem().pdu_combine_send, c.combine);
  }
  EXPECT_NE(syslog().find("Error reading PDU status setting. Default to disabled."),
            std::string::npos);
}

TEST_F(ModemInit, InitStringsSetTheEncodingOnlyForAnExactLine) {
  struct Case {
    const char* file;
    std::vector<std::string> sent;
    int encoding;
  } cases[] = {
      {"initstring1=AT+CSCS=\"GSM\"\n", {"AT+CSCS=\"GSM\""}, 1},
      {"initstring1=AT+CSCS=\"GSM\"\r\n", {"AT+CSCS=\"GSM\""}, 0},
      {"initstring1=AT+CSCS=\"HEX\"\n", {"AT+CSCS=\"HEX\""}, 2},
      {"initstring1=AT+CSCS=\"HEX\"", {"AT+CSCS=\"HEX\""}, 0},
      {"initstring1=AT+CSCS=\"PCCP437\"\n", {"AT+CSCS=\"PCCP437\""}, 0},
      // No key, no "=", or a value shorter than 2 characters (the newline counts).
      {"sim_number=12345\nstatus=enable\ninitstring2 ATX\ninitstring3=\ninitstring4=A", {}, 0},
      {"initstring4=A\n", {"A"}, 0},
      {"initstring1=ATS0=0\ninitstring9=AT+COPS=0\n", {"ATS0=0", "AT+COPS=0"}, 0},
  };
  for (auto& c : cases) {
    write("/var/config/mdm0_initstrings", c.file);
    modem().configured_encoding = 0;
    // Neither this 5 nor the value left by the previous row is a result any row expects here, so
    // the check below shows that the call really sets the field, to 0 as well.
    modem().modem_encoding = 5;
    const size_t before = line_.commands().size();
    modem().issue_modem_init_strings();
    // Only what this row added, since the line's list of commands grows over the whole test.
    std::vector<std::string> sent(line_.commands().begin() + static_cast<long>(before),
                                  line_.commands().end());
    EXPECT_EQ(sent, c.sent) << c.file;
    EXPECT_EQ(modem().configured_encoding, c.encoding) << c.file;
    EXPECT_EQ(modem().modem_encoding, c.encoding) << c.file;
  }
}

TEST_F(ModemInit, MissingInitStringsFileSendsNothing) {
  modem().modem_encoding = 2;
  modem().issue_modem_init_strings();
  EXPECT_TRUE(line_.commands().empty());
  // Without a file the current encoding is left alone, whereas a file that names none sets it to
  // 0.
  EXPECT_EQ(modem().modem_encoding, 2);
}

TEST_F(ModemInit, IndicationsChangeTheModemState) {
  struct Case {
    const char* text;
    int enabled;
    char byte;
    const char* sim_status;
  } cases[] = {
      {"\r\n+WIND: 4\r\n", 1, '1', "Enabled"},
      {"\r\n+WIND: 0\r\n", 0, '0', "Disabled - No SIM"},
      {"\r\n+WIND: 1\r\n", 0, '0', "Disabled - SIM Inactive"},
      {"\r\n+WIND: 1\r\n+WIND: 4\r\n", 1, '1', "Enabled"},
      {"\r\n+WIND: 4\r\n+WIND: 0\r\n", 0, '0', "Disabled - No SIM"},  // taken in the order they came
      {"\r\n+WIND: 4\r\n", 1, '1', "Enabled"},
      {"\r\n+WIND: 7\r\n", 1, '1', "Enabled"},              // unchanged
      {"\r\n+WIND: 10,1\r\n+WIND: 11\r\n", 1, '1', "Enabled"},  // not "+WIND: 1"
      {"\r\n+WIND: 1", 1, '1', "Enabled"},                     // not a line yet...
      {"\r\n", 0, '0', "Disabled - SIM Inactive"},             // ...until its end comes
  };
  for (auto& c : cases) {
    clock_.advance(10);
    // The text goes straight into the stream, with no command under way, so the indication
    // handlers are what changes the state here.
    p().channel.stream().feed(c.text);
    EXPECT_EQ(modem().modem_enabled, c.enabled) << c.text;
    EXPECT_EQ(status_[0], c.byte) << c.text;
    EXPECT_STREQ(modem().sim_status, c.sim_status) << c.text;
  }
  modem().update_sim_status("+WIND: 0");
  // The moment of disabling is stored because the reset after ten minutes is counted from it.
  EXPECT_EQ(modem().disabled_since, clock_.now_s());
  EXPECT_NE(syslog().find("Received a +WIND: 0. Disabling the modem."), std::string::npos);
}

TEST_F(ModemInit, FirstReadinessAsksForJobsOnce) {
  modem().update_sim_status("+WIND: 4");
  modem().update_sim_status("+WIND: 4");
  // Two readiness lines, one request for jobs: `pjb_sent` remembers that it went out.
  EXPECT_EQ(reports(), std::vector<std::string>{"P_JB"});
  EXPECT_EQ(modem().pjb_sent, 1);
  EXPECT_TRUE(line_.commands().empty());  // not initialised yet: no re-initialisation
}

TEST_F(ModemInit, ReadinessAfterACompletedResetReissuesTheInitCommandsOnce) {
  modem().resetmodem();
  // Reading empties the socket. The "P_JB" of the reset is taken out here, so that the check at
  // the end sees only what came after it.
  reports();
  const size_t before = line_.commands().size();
  // This modem announces readiness again on every "AT+WIND=9": the walk is
  // queued, runs once the line is idle, and does not queue itself again.
  p().channel.stream().feed("\r\n+WIND: 4\r\n");
  // The handler runs while the stream is being read, where sending a command would mix with the
  // input. It therefore only queues the walk by name.
  EXPECT_EQ(p().channel.queued_follow_ups(), std::vector<std::string>{"issue_init_commands"});
  EXPECT_EQ(line_.commands().size(), before);  // nothing written from inside the read
  p().channel.run_follow_ups();
  std::vector<std::string> sent(line_.commands().begin() + static_cast<long>(before),
                                line_.commands().end());
  // This is not the order of the start-up list: "AT+WIND=9" comes near the end instead of second,
  // so the readiness it triggers arrives when most of the list is done.
  const std::vector<std::string> init_list = {"ATE0",      "AT+CMEE=1", "AT+IPR?",
                                              "AT+CMGF=1", "AT+CSDH=1", "AT+WUSS=1",
                                              "AT+CSMS=1", "AT+WIND=9", "AT+CNMI=2,2,0,0,0"};
  ASSERT_GE(sent.size(), init_list.size());
  EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 9), init_list);
  // Every walk begins with "ATE0", so counting it counts the walks. Two would mean that the
  // readiness line caused by the first had queued another.
  int ate0 = 0;
  for (const auto& s : sent) ate0 += (s == "ATE0");
  EXPECT_EQ(ate0, 1);
  EXPECT_TRUE(reports().empty());  // "P_JB" went out with the first readiness
}

TEST_F(ModemInit, IssueInitCommandsReportsAFailureButSendsTheRest) {
  special_["AT+WUSS=1"] = "\r\nERROR\r\n";
  // One refusal makes the result -1, but the later commands still go out. The walk in init_modem
  // differs, as it stops when a command has failed three times.
  EXPECT_EQ(modem().issue_init_commands(), -1);
  EXPECT_GT(index_of("AT+CNMI=2,2,0,0,0"), index_of("AT+WUSS=1"));
  special_.clear();
  EXPECT_EQ(modem().issue_init_commands(), 0);
}

TEST_F(ModemInit, ResetCommandChoice) {
  struct Case {
    const char* command;
    // Both an empty string and a null pointer stand for the default, "AT+CFUN=0".
    const char* sent;
  } cases[] = {{"AT+CFUN=1", "AT+CFUN=1"}, {"", "AT+CFUN=0"}, {nullptr, "AT+CFUN=0"}};
  for (auto& c : cases) {
    const size_t before = line_.commands().size();
    modem().resetmodem2(c.command);
    EXPECT_EQ(line_.commands()[before], c.sent);
  }
}

TEST_F(ModemInit, DisabledModemIsResetAfterTenMinutes) {
  struct Case {
    long disabled_for;
    bool reset;
    bool period_restarted;
  } cases[] = {
      {600, false, false}, {601, true, true},    {1200, true, true},
      {1201, false, true}, {3600, false, true},  {-5, false, true},
  };
  for (auto& c : cases) {
    // Taken before the call, because a reset lets time pass on the fake clock. The new start of
    // the period is therefore only required not to lie before it.
    const time_t now = clock_.now_s();
    modem().disabled_since = now - c.disabled_for;
    const size_t before = line_.commands().size();
    modem().check_allow_send_timeout();
    // The size is checked first, since a row without a reset adds no command and the index would
    // lie past the end.
    bool reset = line_.commands().size() > before && line_.commands()[before] == "AT+CFUN=0";
    EXPECT_EQ(reset, c.reset) << c.disabled_for;
    if (c.period_restarted) {
      EXPECT_GE(modem().disabled_since, now) << c.disabled_for;
    } else {
      EXPECT_EQ(modem().disabled_since, now - c.disabled_for);
    }
  }
}

TEST_F(ModemInit, SetModemEncodingSendsParametersThenCharacterSet) {
  struct Case {
    int encoding;
    int result;
    std::vector<std::string> sent;
  } cases[] = {
      {0, 0, {"AT+CSMP=1,167,0,0", "AT+CSCS=\"PCCP437\""}},
      {1, 0, {"AT+CSMP=1,167,0,4", "AT+CSCS=\"GSM\""}},
      {2, 0, {"AT+CSMP=1,167,0,8", "AT+CSCS=\"HEX\""}},
      {4, 0, {"AT+CSMP=1,167,0,8", "AT+CSCS=\"HEX\""}},
      {5, -1, {}},
      {-1, -1, {}},
  };
  for (auto& c : cases) {
    // A marker that no row uses: it must survive a refused encoding and be replaced by an accepted
    // one.
    modem().modem_encoding = 9;
    const size_t before = line_.commands().size();
    EXPECT_EQ(modem().set_modem_encoding(c.encoding), c.result);
    std::vector<std::string> sent(line_.commands().begin() + static_cast<long>(before),
                                  line_.commands().end());
    EXPECT_EQ(sent, c.sent) << c.encoding;
    EXPECT_EQ(modem().modem_encoding, c.result == 0 ? c.encoding : 9);
  }
}

TEST_F(ModemInit, SetMessageFormat) {
  modem().pdu_mode_status_config = 1;
  EXPECT_EQ(modem().set_message_format(0), -1);
  EXPECT_EQ(modem().modem_pdu_mode, 0);
  EXPECT_EQ(modem().set_message_format(1), -1);
  EXPECT_EQ(modem().modem_pdu_mode, 1);
  // The argument is the opposite of the number sent: 0 asks for text mode and sends "AT+CMGF=1", 1
  // asks for PDU mode and sends "AT+CMGF=0".
  EXPECT_EQ(line_.commands(), (std::vector<std::string>{"AT+CMGF=1", "AT+CMGF=0"}));
}

}  // namespace
