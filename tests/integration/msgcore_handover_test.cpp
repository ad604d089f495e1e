// A job announced to an mdmlink that dies before reading it: the restarted
// mdmlink gets it (the dead one never listed it as unfinished), whether the
// server restarts mdmlink itself or the server was killed too and started again.
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/integration/msgcore_support.h"
#include "tests/integration/send_gateway.h"

namespace msgcore_test {
namespace {

using harness::Sandbox;

class HandoverTest : public ServerFixture {
 protected:
  HandoverTest() : ServerFixture(40) {}
  void SetUp() override {
    std::string stat(4, '\0');
    for (uint32_t id = 1; id < 10; ++id) {
      stat.append(reinterpret_cast<const char*>(&id), 4);
      stat.append(68, '\0');
    }
    box_.write_file("/var/config/api_stat.st", stat);
    harness::start_standins(box_);
  }
  // The stand-in mdmlink asks for work but never reads its command port: the
  // job handed to it stays unread.
  void hand_a_job_to_a_deaf_mdmlink() {
    start_server(true);
    box_.write_file("/var/run/fake_mdmlink_go", "");
    ASSERT_TRUE(Sandbox::wait_for([&] { return ask("send-sms /tmp/probe").empty(); }, 20)) << log();
    const std::string text = "handed over";
    box_.write_file("/tmp/apireq-5-0-2", "tester)|(0)|(" + std::to_string(text.size()) + ")|(" + text +
                                             ")|(NUMBER:10:5550123^|^)|(NAME:0:)|(GROUP:0:");
    ASSERT_EQ(ask("send-sms api /tmp/apireq-5-0-2"), "");
    ASSERT_TRUE(wait_log("Send message to MDMLINK. Str: [api /tmp/", 10)) << log();
  }
  void use_the_real_mdmlink() {
    ::unlink(box_.path("/bin/mdmlink").c_str());
    ASSERT_EQ(::symlink((harness::build_dir() + "/mdmlink/mdmlink").c_str(), box_.path("/bin/mdmlink").c_str()), 0);
  }
  bool wait_sent_text(harness::Simulator& sim, const std::string& text) {
    return Sandbox::wait_for([&] { return sim.command("sent").find("text=" + text) != std::string::npos; }, 60);
  }
};

TEST_F(HandoverTest, JobOfAnMdmlinkKilledBeforeReadingItGoesToTheRestartedOne) {
  harness::Simulator sim(box_);
  hand_a_job_to_a_deaf_mdmlink();
  use_the_real_mdmlink();
  const int deaf = pid_record().pid;
  ASSERT_GT(deaf, 0);
  ASSERT_EQ(::kill(deaf, SIGKILL), 0);
  ASSERT_TRUE(wait_sent_text(sim, "handed over")) << log();
  EXPECT_TRUE(wait_log("Changing job status. Msg ID: 5, Status: 0", 20)) << log();
  EXPECT_EQ(sendit::lines_of(sim.command("sent")).size(), 1u);
}

TEST_F(HandoverTest, JobOfAKilledServerAndMdmlinkGoesOutAfterTheRestart) {
  harness::Simulator sim(box_);
  hand_a_job_to_a_deaf_mdmlink();
  ASSERT_EQ(::kill(server_, SIGKILL), 0);
  box_.wait_exit(server_, 10);
  use_the_real_mdmlink();
  start_server(false);  // ends the deaf stand-in, starts the real mdmlink
  ASSERT_TRUE(wait_sent_text(sim, "handed over")) << log();
  EXPECT_EQ(sendit::lines_of(sim.command("sent")).size(), 1u);
}

}  // namespace
}  // namespace msgcore_test
