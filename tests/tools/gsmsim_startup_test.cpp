// The modem start-up dialogue through the pseudo-terminal, with the terminal set
// up as the modem process sets up its port.
#include <gtest/gtest.h>

#include "tests/support/harness.h"
#include "tests/tools/line_helper.h"

namespace {

TEST(GsmsimStartup, WholeStartupListInTableOrder) {
  harness::Sandbox box(50);
  harness::Simulator sim(box);
  linetest::Line line(box.path("/dev/ttyS0"));
  ASSERT_TRUE(line.ok());

  // Echo is still on here, so the answer is searched for; the table below can compare whole
  // answers because ATE0 has been sent by then.
  EXPECT_NE(line.cmd("AT+CFUN=0").find("\r\nOK\r\n"), std::string::npos);
  // Echo is on until ATE0: the command comes back before its answer.
  std::string e = line.cmd("ATE0");
  EXPECT_EQ(e.find("ATE0\r"), 0u) << e;
  EXPECT_NE(e.find("\r\nOK\r\n"), std::string::npos);
  EXPECT_NE(line.cmd("AT+WIND=9").find("OK"), std::string::npos);
  // The ready indication comes separately from the OK to AT+WIND=9 and has to be read before the
  // table starts, or it would turn up inside one of the exact answers.
  std::string wind = line.read_until("+WIND: 4\r\n", 5);
  EXPECT_NE(wind.find("\r\n+WIND: 4\r\n"), std::string::npos) << wind;

  struct Row {
    const char* command;
    const char* expect;
  };
  // Order matters where a row reads back what an earlier one set: AT+CMGF? must report 0 because
  // of the row before it, and the last row tries a value outside 0 and 1.
  const Row rows[] = {
      {"AT+CMEE=1", "\r\nOK\r\n"},
      {"AT+IPR?", "\r\n+IPR: 115200\r\n\r\nOK\r\n"},
      {"AT+CMGF=1", "\r\nOK\r\n"},
      {"AT+CSDH=1", "\r\nOK\r\n"},
      {"AT+WUSS=1", "\r\nOK\r\n"},
      {"AT+CSMS=1", "\r\n+CSMS: 1,1,1\r\n\r\nOK\r\n"},
      {"AT+CNMI=2,2,0,0,0", "\r\nOK\r\n"},
      {"AT+CPMS?", "\r\n+CPMS: \"SM\",0,30,\"SM\",0,30,\"SM\",0,30\r\n\r\nOK\r\n"},
      {"AT+CSCS=\"PCCP437\"", "\r\nOK\r\n"},
      {"AT+CSMP=1,167,0,0", "\r\nOK\r\n"},
      {"AT+CSQ", "\r\n+CSQ: 17,99\r\n\r\nOK\r\n"},
      {"AT&W", "\r\nOK\r\n"},
      {"AT+CMGF=0", "\r\nOK\r\n"},
      {"AT+CMGF?", "\r\n+CMGF: 0\r\n\r\nOK\r\n"},
      {"AT+CMGF=2", "\r\n+CMS ERROR: 302\r\n"},
  };
  for (const Row& r : rows) EXPECT_EQ(line.cmd(r.command), r.expect) << r.command;

  std::vector<std::string> cmds = sim.commands();
  // Stops the test before the entries are indexed if fewer than three commands were recorded.
  ASSERT_GE(cmds.size(), 3u);
  EXPECT_EQ(cmds[0], "AT+CFUN=0");
  EXPECT_EQ(cmds[1], "ATE0");
  EXPECT_EQ(cmds[2], "AT+WIND=9");
  EXPECT_TRUE(sim.wait_for_command("AT+CNMI=2,2,0,0,0", 1));
}

TEST(GsmsimStartup, AutomaticSpeedAndOtherReadyIndications) {
  struct Row {
    std::vector<std::string> args;
    const char* ipr;
    const char* wind;
  };
  const Row rows[] = {
      {{"--ipr", "0"}, "+IPR: 0", "+WIND: 4"},
      {{"--ready-wind", "0"}, "+IPR: 115200", "+WIND: 0"},
      {{"--ready-wind", "1"}, "+IPR: 115200", "+WIND: 1"},
  };
  // The arguments apply when the simulator starts, so each row needs a fresh sandbox and
  // simulator.
  for (const Row& r : rows) {
    harness::Sandbox box(50);
    harness::SimulatorOptions o;
    o.extra_args = r.args;
    harness::Simulator sim(box, o);
    linetest::Line line(box.path("/dev/ttyS0"));
    line.cmd("ATE0");
    line.cmd("AT+WIND=9");
    EXPECT_NE(line.read_until(r.wind, 5).find(r.wind), std::string::npos) << r.wind;
    // Must be asked before the speed is fixed below, since afterwards the answer is 115200 in
    // every row.
    EXPECT_NE(line.cmd("AT+IPR?").find(r.ipr), std::string::npos);
    // Fixing the speed, as the modem process does after "+IPR: 0".
    EXPECT_EQ(line.cmd("AT+IPR=115200"), "\r\nOK\r\n");
    EXPECT_EQ(line.cmd("AT&W"), "\r\nOK\r\n");
    EXPECT_EQ(line.cmd("AT+IPR?"), "\r\n+IPR: 115200\r\n\r\nOK\r\n");
  }
}

TEST(GsmsimStartup, NoIndicationWhenConfiguredSilent) {
  harness::Sandbox box(50);
  harness::SimulatorOptions o;
  o.extra_args = {"--ready-wind", "none"};
  harness::Simulator sim(box, o);
  linetest::Line line(box.path("/dev/ttyS0"));
  line.cmd("ATE0");
  line.cmd("AT+WIND=9");
  EXPECT_EQ(line.read_until("+WIND", 0.5).find("+WIND"), std::string::npos);
}

}  // namespace

namespace {

TEST(GsmsimScript, ScriptRunsAtStartWithPausesInLogicalTime) {
  harness::Sandbox box(50);
  // The script has to be in the sandbox before the simulator starts, because it runs from the
  // start. "emit" puts line ends around its text, while "raw" sends exactly what its escapes say,
  // so \x41 arrives as "A".
  box.write_file("/var/config/sim.script",
                 "# a stored message at once, an indication 5 logical seconds later\n"
                 "inject how=silent from=+4917012345 Scripted\n"
                 "sleep 5\n"
                 "emit +WIND: 1\n"
                 "raw \\r\\nRAW\\x41\\r\\n\n");
  harness::SimulatorOptions o;
  o.extra_args = {"--script", "/var/config/sim.script"};
  harness::Simulator sim(box, o);
  linetest::Line line(box.path("/dev/ttyS0"));
  // A message injected with how=silent is stored without an indication, so it is looked up in the
  // storage instead of on the line.
  EXPECT_NE(sim.command("storage SM").find("from=+4917012345"), std::string::npos);
  std::string got = line.read_until("RAWA", 5);
  EXPECT_NE(got.find("\r\n+WIND: 1\r\n\r\nRAWA\r\n"), std::string::npos) << got;
  EXPECT_EQ(sim.command("nonsense").compare(0, 4, "ERR "), 0);
}

}  // namespace

namespace {

TEST(GsmsimStartup, ResetBringsEchoBackAndOneIndicationPerStart) {
  harness::Sandbox box(50);
  harness::Simulator sim(box);
  linetest::Line line(box.path("/dev/ttyS0"));
  line.cmd("ATE0");
  line.cmd("AT+WIND=9");
  EXPECT_NE(line.read_until("+WIND: 4", 3).find("+WIND: 4"), std::string::npos);
  line.cmd("AT+WIND=9");  // re-initialising a running modem
  EXPECT_EQ(line.read_until("+WIND", 0.3).find("+WIND"), std::string::npos);
  // The reset command itself is still answered without echo; the new settings show from the next
  // command on.
  EXPECT_EQ(line.cmd("AT+CFUN=1"), "\r\nOK\r\n");
  EXPECT_EQ(line.cmd("AT").compare(0, 3, "AT\r"), 0);  // echo is back
  EXPECT_EQ(line.read_until("+WIND", 0.3).find("+WIND"), std::string::npos);  // mask lost
  line.cmd("ATE0");
  line.cmd("AT+WIND=9");
  // The restart allows one more indication, but only after the mask is set again. The repeated
  // AT+WIND=9 before the reset gave none.
  EXPECT_NE(line.read_until("+WIND: 4", 3).find("+WIND: 4"), std::string::npos);
}

}  // namespace

namespace {

TEST(GsmsimStartup, OutputNobodyReadsDoesNotStallTheSimulator) {
  harness::Sandbox box(50);
  harness::Simulator sim(box);
  std::string line(200, 'x');
  // Each command must still be answered while output piles up on the terminal, so a blocking write
  // in the simulator would show here as a missing OK.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(sim.command("emit " + line), "OK") << i;  // 20 KB, nobody reading
  linetest::Line port(box.path("/dev/ttyS0"));  // the opener discards what waits
  EXPECT_NE(port.cmd("AT").find("OK"), std::string::npos);
}

// "vanish": the terminal goes away as an unplugged device does (whoever has
// it open sees it hung up, the link is gone), and the modem comes back,
// restarted, on a new terminal at the same link.
TEST(GsmsimStartup, VanishedLineComesBackOnANewTerminal) {
  harness::Sandbox box(50);
  harness::Simulator sim(box);
  const std::string link = box.path("/dev/ttyS0");
  linetest::Line old_line(link);
  ASSERT_TRUE(old_line.ok());
  EXPECT_NE(old_line.cmd("ATE0").find("OK"), std::string::npos);
  // readlink does not terminate its result; the zeroed buffer and the size less one keep a
  // terminator. The call succeeds only if the path is a symbolic link.
  char before[256] = {};
  ASSERT_GT(::readlink(link.c_str(), before, sizeof before - 1), 0);

  EXPECT_EQ(sim.command("vanish 10"), "OK");
  EXPECT_FALSE(box.exists("/dev/ttyS0"));
  // The old descriptor stays open on the hung-up terminal, so writing to it has to fail and not
  // merely go unanswered.
  EXPECT_LT(old_line.write_to_line("AT\r"), 0);
  EXPECT_TRUE(old_line.hung_up());

  // The link returns after 10 logical seconds, so its return is polled for. The old line cannot be
  // reused, and a new one must be opened through the same path.
  ASSERT_TRUE(harness::Sandbox::wait_for([&] { return box.exists("/dev/ttyS0"); }, 5));
  linetest::Line new_line(link);
  ASSERT_TRUE(new_line.ok());
  // Restarted: echo is on again.
  EXPECT_EQ(new_line.cmd("AT").find("AT\r"), 0u);
  // The log is kept across the restart and records it.
  EXPECT_NE(sim.command("log").find("power cycle"), std::string::npos);
}

}  // namespace
