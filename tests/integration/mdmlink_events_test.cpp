// The running modem process and its modem's indications: disabled period and
// reset, spontaneous readiness, the re-registration file.
#include <sstream>

#include "tests/integration/mdmlink_support.h"

namespace {

using mdmtest::MdmRun;
using mdmtest::RunOptions;

// Logical time of the first simulator log line at or after `from` that
// contains `needle`, or -1.
double log_time(harness::Simulator& sim, const std::string& needle, double from = 0) {
  // Lines are scanned in log order and the first match wins. With matches at 3 and 50, a from of
  // 10 skips the first and returns 50.
  std::istringstream in(sim.command("log"));
  for (std::string line; std::getline(in, line);) {
    if (line.find(needle) == std::string::npos) continue;
    // stod reads the number that opens the line and ignores the rest. It throws if there is none,
    // so it is applied only to lines that contain the needle.
    double t = std::stod(line);
    if (t >= from) return t;
  }
  return -1;
}

TEST(MdmlinkEvents, NoSimDisablesTheModemAndItIsResetAfterTenMinutes) {
  RunOptions o;
  // Speeds up logical time so that the ten-minute period fits in a test. The times compared below
  // come from the simulator's log and are logical seconds.
  o.time_scale = 100;
  MdmRun run(o);
  ASSERT_TRUE(run.start_and_wait_ready());
  ASSERT_EQ(run.box().status_byte(), '1');
  const size_t before = run.sim().commands().size();

  ASSERT_EQ(run.sim().command("wind 0"), "OK");
  ASSERT_TRUE(run.box().wait_for([&] { return run.box().status_byte() == '0'; }, 5));
  EXPECT_TRUE(run.box().wait_syslog("Received a +WIND: 0. Disabling the modem.", 2));
  const double disabled_at = log_time(run.sim(), "+WIND: 0");

  // 601 seconds later: the reset, then the byte is "1" again.
  ASSERT_TRUE(run.box().wait_for(
      [&] { return MdmRun::find(run.commands_from(before), "AT+CFUN=0") >= 0; }, run.real(900)));
  // Starting at disabled_at keeps an AT+CFUN=0 from before the indication out of the measurement.
  const double reset_at = log_time(run.sim(), "AT+CFUN=0", disabled_at);
  // Also catches a missing log line: a reset_at of -1 makes the difference negative. The upper
  // bound leaves 100 seconds for the process to notice that the period is over.
  EXPECT_GE(reset_at - disabled_at, 600);
  EXPECT_LT(reset_at - disabled_at, 700);
  EXPECT_TRUE(run.box().wait_syslog("allow send timed out. Calling resetmodem", 1));
  EXPECT_TRUE(run.box().wait_for([&] { return run.box().status_byte() == '1'; }, 10));
  EXPECT_EQ(run.box().stop(run.pid()), 0);
}

TEST(MdmlinkEvents, ReadinessAfterACompletedResetReissuesTheInitCommandsOnce) {
  MdmRun run;
  ASSERT_TRUE(run.start_and_wait_ready());
  // Takes the start-up datagram off the server's socket, so that the loop at the end sees only
  // what was sent after it.
  ASSERT_TRUE(run.server().wait_for("P_JB", 5));
  const size_t before = run.sim().commands().size();

  ASSERT_EQ(run.sim().command("wind 4"), "OK");
  ASSERT_TRUE(run.box().wait_for(
      [&] { return MdmRun::find(run.commands_from(before), "ATS0=0") >= 0; }, 20));
  // The list is copied as soon as ATS0=0 is seen and must then hold nine commands, so the
  // comparison relies on ATS0=0 not coming before the ninth.
  std::vector<std::string> c = run.commands_from(before);
  ASSERT_GE(c.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(c.begin(), c.begin() + 9), mdmtest::init_list());
  EXPECT_EQ(MdmRun::count(c, "ATE0"), 1);
  EXPECT_EQ(MdmRun::count(c, "AT+CFUN=0"), 0);  // no reset
  // "P_JB" went out at start-up only.
  std::string more;
  while (run.server().receive(&more, 0.5)) EXPECT_NE(more, "P_JB");
  EXPECT_EQ(run.box().status_byte(), '1');
}

TEST(MdmlinkEvents, ReregistrationFileReRegistersTheModem) {
  MdmRun run;
  ASSERT_TRUE(run.start_and_wait_ready());
  // Taken before the file is created, since the check on c[0] needs the very first command that
  // follows the request.
  const size_t before = run.sim().commands().size();
  run.box().write_file("/var/run/reregister_now.0", "");
  // The process deletes the file once it has noticed it, so its disappearance is the
  // acknowledgement.
  ASSERT_TRUE(run.box().wait_for([&] { return !run.box().exists("/var/run/reregister_now.0"); },
                                 run.real(3)));
  EXPECT_TRUE(run.box().wait_syslog("Re-register modem. Call reset modem.", 2));
  ASSERT_TRUE(run.box().wait_for(
      [&] { return MdmRun::find(run.commands_from(before), "AT+CNMI=2,2,0,0,0") >= 0; }, 20));
  std::vector<std::string> c = run.commands_from(before);
  EXPECT_EQ(c[0], "AT+CFUN=1");
  // The offset of one steps over AT+CFUN=1, leaving commands 1 to 9 to compare with the list.
  EXPECT_EQ(std::vector<std::string>(c.begin() + 1, c.begin() + 10), mdmtest::startup_list());
  EXPECT_TRUE(run.box().wait_for([&] { return run.box().status_byte() == '1'; }, 10));
}

TEST(MdmlinkEvents, SimInactiveAndBackWithoutReset) {
  MdmRun run;
  ASSERT_TRUE(run.start_and_wait_ready());
  const size_t before = run.sim().commands().size();
  ASSERT_EQ(run.sim().command("wind 1"), "OK");
  // The disabled state must be seen before readiness is sent, or the wait for '1' could succeed on
  // the old value.
  ASSERT_TRUE(run.box().wait_for([&] { return run.box().status_byte() == '0'; }, 5));
  EXPECT_TRUE(run.box().wait_syslog("Received a +WIND: 1. Disabling the modem.", 2));
  // Readiness within the period: enabled again, nothing reset.
  ASSERT_EQ(run.sim().command("wind 4"), "OK");
  ASSERT_TRUE(run.box().wait_for([&] { return run.box().status_byte() == '1'; }, 5));
  // Keeps watching for 30 logical seconds, so that a reset sent shortly after the modem is enabled
  // again is still counted.
  harness::Sandbox::wait_for([] { return false; }, run.real(30));
  EXPECT_EQ(MdmRun::count(run.commands_from(before), "AT+CFUN=0"), 0);
}

}  // namespace
