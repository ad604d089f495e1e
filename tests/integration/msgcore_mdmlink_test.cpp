// The server with the real modem process and the simulated modem: start-up
// starts mdmlink, which resets the modem and asks for work; supervision and
// the end of the server with mdmlink running.
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/integration/msgcore_support.h"

namespace msgcore_test {
namespace {

using harness::Sandbox;

class ServerWithMdmlinkTest : public ServerFixture {
 protected:
  ServerWithMdmlinkTest() : ServerFixture(40) {}
  void SetUp() override {
    if (::access((harness::build_dir() + "/mdmlink/mdmlink").c_str(), X_OK) != 0) {
      GTEST_SKIP() << "mdmlink is not built";
    }
  }
  // The pid table names the child from the fork on; it runs mdmlink only
  // after its exec (before that the server does not signal it).
  bool mdmlink_runs(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::string argv0;
    std::getline(in, argv0, '\0');
    return argv0.size() >= 12 && argv0.compare(argv0.size() - 12, 12, "/bin/mdmlink") == 0;
  }
};

TEST_F(ServerWithMdmlinkTest, MdmlinkResetsTheModemAndAsksForWork) {
  harness::Simulator sim(box_);
  start_server(false);
  // The modem is reset and initialised...
  EXPECT_TRUE(sim.wait_for_command("AT+CFUN", 30)) << box_.log_of("msgcore");
  // ...mdmlink records itself in the pid table...
  ASSERT_TRUE(Sandbox::wait_for([&] { return pid_record().pid != 0; }, 30)) << log();
  EXPECT_EQ(pid_record().device, "/dev/ttyS0");
  EXPECT_EQ(pid_record().dialout, 0);
  // ...and once it has sent "P_JB", a request is no longer stored but handed on
  // (answered with an empty datagram instead of "OK").
  EXPECT_TRUE(Sandbox::wait_for([&] { return ask("send-sms /tmp/req-none").empty(); }, 60)) << log();
}

TEST_F(ServerWithMdmlinkTest, KilledMdmlinkIsRestarted) {
  harness::Simulator sim(box_);
  start_server(false, true);
  ASSERT_TRUE(Sandbox::wait_for([&] { return pid_record().pid != 0; }, 30)) << log();
  int first = pid_record().pid;
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(Sandbox::wait_for([&] { return pid_record().pid != 0 && pid_record().pid != first; }, 30))
      << log();
  EXPECT_NE(log().find("Respawn mdmlink. Device: [/dev/ttyS0]"), std::string::npos);
}

TEST_F(ServerWithMdmlinkTest, DialoutStopsTheRealMdmlink) {
  harness::Simulator sim(box_);
  start_server(false, true);
  ASSERT_TRUE(Sandbox::wait_for([&] { return pid_record().pid != 0 && mdmlink_runs(pid_record().pid); }, 30))
      << log();
  int first = pid_record().pid;
  EXPECT_EQ(ask("DialoutRequest /dev/ttyS0"), "");
  EXPECT_TRUE(Sandbox::wait_for([&] { return ::kill(first, 0) != 0; }, 10));
  EXPECT_EQ(pid_record().pid, 0);
  EXPECT_EQ(pid_record().dialout, 1);
  EXPECT_EQ(ask("DialoutRelease /dev/ttyS0"), "");
  ASSERT_TRUE(Sandbox::wait_for([&] { return pid_record().pid != 0; }, 30)) << log();
  EXPECT_NE(pid_record().pid, first);
}

TEST_F(ServerWithMdmlinkTest, SigtermEndsTheServerWithStatusOne) {
  harness::Simulator sim(box_);
  start_server(false);
  ASSERT_TRUE(Sandbox::wait_for([&] { return pid_record().pid != 0; }, 30)) << log();
  EXPECT_EQ(box_.stop(server_, SIGTERM, 10), 1);
}

}  // namespace
}  // namespace msgcore_test
