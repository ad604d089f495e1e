// The server's commands to the running modem process, the statistics file on
// SIGUSR1, and SIGTERM in the middle of a long modem wait.
#include <signal.h>

#include "tests/integration/mdmlink_support.h"

namespace {

using mdmtest::MdmRun;
using mdmtest::RunOptions;

// Runs the same request twice against one process, once bare and once padded with zero bytes to
// 100 characters. Counts are taken afresh in each round, so the second round can't pass on what
// the first left behind.
TEST(MdmlinkCommands, ResetModemAlsoWithTrailingZeroBytes) {
  MdmRun run;
  ASSERT_TRUE(run.start_and_wait_ready());
  std::string padded = "cmd reset_modem";
  padded.resize(100, '\0');  // as the server sends it
  for (const std::string& datagram : {std::string("cmd reset_modem"), padded}) {
    // Both baselines must be read before the datagram goes out, otherwise a fast reset would
    // already be counted in them.
    const size_t before = run.sim().commands().size();
    const size_t lines = run.box().syslog_count("Modem reset requested from SMS Server.");
    ASSERT_TRUE(run.send_command(datagram));
    // The whole reset: "AT+CFUN=0", the start-up list, the user's init string.
    int reset = -1;
    // The search for ATS0=0 begins at the reset's position, so one sent earlier in the round does
    // not end the wait. Until AT+CFUN=0 shows up, reset is negative and the second search is
    // skipped.
    ASSERT_TRUE(run.box().wait_for(
        [&] {
          std::vector<std::string> c = run.commands_from(before);
          reset = MdmRun::find(c, "AT+CFUN=0");
          return reset >= 0 && MdmRun::find(c, "ATS0=0", static_cast<size_t>(reset)) > 0;
        },
        20));
    // The index in reset counts from before, not from the start of the log. With before at 12 and
    // reset at 0, the list starts at command 13, the one right after AT+CFUN=0.
    std::vector<std::string> c = run.commands_from(before + static_cast<size_t>(reset) + 1);
    // Guards the iterator arithmetic below: begin() + 9 is valid only with nine commands or more.
    ASSERT_GE(c.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(c.begin(), c.begin() + 9), mdmtest::startup_list());
    // Exactly one more line shows that the zero bytes neither hid the command nor made it run
    // twice.
    EXPECT_EQ(run.box().syslog_count("Modem reset requested from SMS Server."), lines + 1);
  }
  EXPECT_TRUE(run.box().wait_for([&] { return run.box().status_byte() == '1'; }, 10));
}

TEST(MdmlinkCommands, SignalCommandIsUsedAtTheNextReading) {
  RunOptions o;
  o.sim_args = {"--wind-delay", "2", "--signal-command", "AT+XYZ"};
  MdmRun run(o);
  ASSERT_TRUE(run.start_and_wait_ready());
  ASSERT_EQ(run.sim().command("signal 25"), "OK");
  // The simulator was started with the same command string, so a reading made with it gets the
  // level 25 set above.
  ASSERT_TRUE(run.send_command("cmd signal_strength_cmd AT+XYZ"));
  // The statistics period (2 minutes) reads the signal with the new command.
  ASSERT_TRUE(run.sim().wait_for_command("AT+XYZ", run.real(200)));
  // A condition that is never true turns wait_for into a plain pause. It gives the process time to
  // take in the modem's answer before SIGUSR1 asks for the file.
  harness::Sandbox::wait_for([] { return false; }, run.real(3));
  kill(run.pid(), SIGUSR1);
  // The match must be at position 0, and the newline in the pattern keeps a longer number such as
  // 250 from passing.
  ASSERT_TRUE(run.box().wait_for(
      [&] { return run.box().read_file("/var/run/sms_stats_modem0").find("sigVal=25\n") == 0; },
      5));
  std::string leds = run.box().read_file("/var/run/signal_leds");
  EXPECT_EQ(leds, "7=on 8=on 9=on\n");
}

TEST(MdmlinkCommands, StatisticsFileOnRequestAndRestoredAtTheNextStart) {
  RunOptions o;
  o.time_scale = 20;
  MdmRun run(o);
  run.box().write_file("/var/run/sms_stats_modem0",
                       "sigVal=3\nsmsCount=12\nsend_rate=5\nrecv_rate=2\nsim_status=Enabled\n");
  ASSERT_TRUE(run.start_and_wait_ready());
  // Emptying the file makes any content found later the process's own writing, so the old counters
  // can only come from its memory.
  run.box().write_file("/var/run/sms_stats_modem0", "");
  kill(run.pid(), SIGUSR1);
  ASSERT_TRUE(run.box().wait_for(
      [&] { return !run.box().read_file("/var/run/sms_stats_modem0").empty(); }, 5));
  // The counters return as they were seeded, while sigVal moves from 3 to 17 because the signal is
  // read from the modem again.
  EXPECT_EQ(run.box().read_file("/var/run/sms_stats_modem0"),
            "sigVal=17\nsmsCount=12\nsend_rate=5\nrecv_rate=2\nsim_status=Enabled\n");
  EXPECT_TRUE(run.box().running(run.pid()));  // SIGUSR1 only asked for the file
  // The first process has to be gone before the file is seeded again, so that it can't write over
  // the new values.
  EXPECT_EQ(run.box().stop(run.pid()), 0);

  // The next process starts from what the last one wrote.
  run.box().write_file("/var/run/sms_stats_modem0",
                       "sigVal=9\nsmsCount=40\nsend_rate=1\nrecv_rate=0\nsim_status=Disabled - No SIM\n");
  run.start();
  // The log still holds the first process's line, so the second start is recognised by a count of
  // two.
  ASSERT_TRUE(run.box().wait_for(
      [&] { return run.box().syslog_count("Start main loop.") == 2; }, 30));
  kill(run.pid(), SIGUSR1);
  // Waiting for 17 rather than for any content matters here: the seeded file is not empty and
  // would satisfy a looser check at once with its 9.
  ASSERT_TRUE(run.box().wait_for(
      [&] { return run.box().read_file("/var/run/sms_stats_modem0").find("sigVal=17") == 0; },
      5));
  EXPECT_NE(run.box().read_file("/var/run/sms_stats_modem0").find("smsCount=40\n"),
            std::string::npos);
}

// The number has seven digits against a limit of five, so it is refused first. After the command
// with argument 0 the identical message is sent, which leaves the limit as the only difference.
TEST(MdmlinkCommands, DialingLimitFromTheFileAndTheCommand) {
  MdmRun run;
  run.box().write_file("/var/config/international_dialing", "int-dialing=enable\nmax-digits=5\n");
  ASSERT_TRUE(run.start_and_wait_ready());
  ASSERT_TRUE(run.send_command("message 0^|^+1234567^|^0^|^5^|^hello"));
  ASSERT_TRUE(run.box().wait_syslog("FAILED TO", 20));
  // The failure line is awaited first, because an empty result before that point would prove
  // nothing.
  EXPECT_EQ(run.sim().command("sent").find("1234567"), std::string::npos);

  ASSERT_TRUE(run.send_command("cmd set_international_num_dial 0"));
  ASSERT_TRUE(run.box().wait_syslog("Setting international number dialing.", 5));
  ASSERT_TRUE(run.send_command("message 0^|^+1234567^|^0^|^5^|^hello"));
  EXPECT_TRUE(run.box().wait_for(
      [&] { return run.sim().command("sent").find("1234567") != std::string::npos; }, 20));
}

TEST(MdmlinkCommands, PduModeCommandSwitchesTheModemFormat) {
  MdmRun run;
  // Starting from disable makes the later enable in the same file attributable to the command.
  run.box().write_file("/var/config/api.conf", "pdu-status=disable\n");
  ASSERT_TRUE(run.start_and_wait_ready());
  const size_t before = run.sim().commands().size();
  ASSERT_TRUE(run.send_command("cmd set_pdu_mode 1"));
  ASSERT_TRUE(run.box().wait_for(
      [&] { return MdmRun::find(run.commands_from(before), "AT+CMGF=0") >= 0; }, 20));
  // Read once without waiting, so the setting has to be stored by the time AT+CMGF=0 has been
  // seen.
  EXPECT_NE(run.box().read_file("/var/config/api.conf").find("pdu-status=enable"),
            std::string::npos);
  EXPECT_TRUE(run.box().wait_syslog("PDU/Text mode changed.", 1));
  // Applied once: the next turns leave the modem alone.
  harness::Sandbox::wait_for([] { return false; }, run.real(10));
  // ATE0 is sent once per pass through the set-up commands, so a second one would mean the mode
  // was applied again.
  EXPECT_EQ(MdmRun::count(run.commands_from(before), "ATE0"), 1);
}

TEST(MdmlinkCommands, SigtermDuringALongModemWait) {
  MdmRun run;
  ASSERT_TRUE(run.start_and_wait_ready());
  ASSERT_EQ(run.box().status_byte(), '1');
  // Muting comes before the reset request, so the reset's first command already goes unanswered.
  ASSERT_EQ(run.sim().command("mute"), "OK");
  ASSERT_TRUE(run.send_command("cmd reset_modem"));
  ASSERT_TRUE(run.box().wait_syslog("Modem reset requested from SMS Server.", 5));
  // Inside the reset, which never completes against a silent modem.
  harness::Sandbox::wait_for([] { return false; }, run.real(20));
  // Still running here means that the exit below is caused by the signal and not by the reset
  // giving up.
  EXPECT_TRUE(run.box().running(run.pid()));
  EXPECT_EQ(run.box().stop(run.pid(), SIGTERM, 2), 0);
  EXPECT_EQ(run.box().status_byte(), '0');
  EXPECT_NE(run.box().log_of("mdmlink").find("calling exit(0)"), std::string::npos);
}

}  // namespace
