// scripts/run-gateway.sh as a person runs it: it says "ready" once the modem is
// initialised and takes messages, lays out the trigger stores, stops
// everything it started and removes its segments on SIGTERM, starts nothing
// when a port of its range is taken, and with --demo sends a message out and
// brings one in.
#include <signal.h>
#include <sys/shm.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

std::vector<std::string> script(const harness::Sandbox& box, const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {"/bin/bash", harness::source_dir() + "/scripts/run-gateway.sh",
                                   "--no-build", "--build", harness::build_dir(),
                                   "--root", box.root(),
                                   "--scale", "20",
                                   "--port-offset", std::to_string(box.port_offset()),
                                   "--key-offset", std::to_string(box.key_offset())};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

// Ends whatever of this root is still running (only after a failure).
void end_leftovers(const harness::Sandbox& box) {
  for (pid_t p : harness::processes_of_root(box.root())) {
    ADD_FAILURE() << "left running: pid " << p;
    kill(p, SIGKILL);
  }
}

TEST(RunGateway, SaysReadyAndCleansUpWhatItStarted) {
  harness::Sandbox box;
  pid_t run = box.start(script(box, {}), "run-gateway");
  ASSERT_TRUE(harness::Sandbox::wait_for([&] { return box.log_of("run-gateway").find("Ctrl-C") != std::string::npos; },
                                         90))
      << box.log_of("run-gateway");
  const std::string out = box.log_of("run-gateway");
  EXPECT_NE(out.find("ready: the modem is initialised, "), std::string::npos) << out;
  EXPECT_NE(out.find("  mdmlink        running (pid "), std::string::npos) << out;
  EXPECT_NE(out.find("  http client    not running (non-polling mode off)"), std::string::npos) << out;
  EXPECT_GE(shmget(box.key(99), 0, 0), 0);

  // The trigger stores that smsctl edits are laid out, and a message that
  // arrives as soon as "ready" is said is taken at once.
  EXPECT_TRUE(box.exists("/var/config/trigger_broadcast"));
  EXPECT_NE(box.read_file("/var/config/trigger_ctrl").find("^|^enc=0^|^DELGROUP^|^DELGROUP^|^YES^|^"),
            std::string::npos);
  ASSERT_EQ(box.run({"/bin/smsctl", "sim", "inject", "from=+4917012345", "Straight after ready"}).status, 0);
  EXPECT_TRUE(harness::Sandbox::wait_for(
      [&] { return box.run({"/bin/smsctl", "inbox"}).out.find("Straight after ready") != std::string::npos; }, 20))
      << box.run({"/bin/smsctl", "sim", "log"}).out;

  EXPECT_EQ(box.stop(run, SIGTERM, 30), 0) << box.log_of("run-gateway");
  EXPECT_NE(box.log_of("run-gateway").find("Stopped."), std::string::npos);
  EXPECT_LT(shmget(box.key(99), 0, 0), 0);
  EXPECT_LT(shmget(box.key(12), 0, 0), 0);
  EXPECT_TRUE(harness::Sandbox::wait_for([&] { return harness::processes_of_root(box.root()).empty(); }, 10));
  end_leftovers(box);
}

TEST(RunGateway, DemoSendsOneMessageOutAndBringsOneIn) {
  harness::Sandbox box;
  pid_t run = box.start(script(box, {"--demo"}), "run-gateway");
  ASSERT_TRUE(harness::Sandbox::wait_for([&] { return box.log_of("run-gateway").find("Ctrl-C") != std::string::npos; },
                                         90))
      << box.log_of("run-gateway");
  const std::string out = box.log_of("run-gateway");
  const size_t ready = out.find("ready: the modem is initialised");
  const size_t sent = out.find("demo: the modem sent:\n  to +15550007777: Hello from the gateway (demo)\n");
  const size_t received = out.find("demo: the inbox received:\n");
  ASSERT_NE(ready, std::string::npos) << out;
  ASSERT_NE(sent, std::string::npos) << out;
  ASSERT_NE(received, std::string::npos) << out;
  EXPECT_LT(ready, sent);
  EXPECT_LT(sent, received);
  EXPECT_NE(out.find("+4917012345      Hello gateway (demo)", received), std::string::npos) << out;
  EXPECT_NE(out.find("handed to mdmlink: 1 recipient"), std::string::npos) << out;
  EXPECT_EQ(box.stop(run, SIGTERM, 30), 0) << box.log_of("run-gateway");
  EXPECT_TRUE(harness::Sandbox::wait_for([&] { return harness::processes_of_root(box.root()).empty(); }, 10));
  end_leftovers(box);
}

TEST(RunGateway, ATakenPortIsReportedBeforeAnythingStarts) {
  harness::Sandbox box;
  harness::UdpPeer taken(box, 20208);
  harness::Captured r = harness::run_captured(script(box, {}), {"PATH=/usr/bin:/bin"}, 60);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("port " + std::to_string(box.port(20208)) + " (20208 + offset " +
                       std::to_string(box.port_offset()) + ") is taken; a free port offset: "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("nothing was started"), std::string::npos) << r.err;
  EXPECT_TRUE(harness::processes_of_root(box.root()).empty());
  EXPECT_LT(shmget(box.key(99), 0, 0), 0);
  EXPECT_FALSE(box.exists("/logs/gsmsim.log"));
  end_leftovers(box);
}

}  // namespace
