// The whole gateway for the trigger tests: msgcore with the real mdmlink on
// the simulated modem, the inbox and outbox writer stand-ins, and the trigger
// files and address book of an appliance written before the server starts.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/integration/msgcore_support.h"
#include "tests/integration/send_gateway.h"
#include "tests/support/api_status.h"
#include "tests/support/trigger_files.h"

namespace trigit {

inline std::string rec(const std::vector<std::string>& fields) { return testsupport::trigger_record(fields); }
inline std::string ucs2(const std::string& text) { return testsupport::ucs2_hex(text); }

// Numbers of the tests.
constexpr const char* kWarden = "+15550007001";    // listed for FIRE and for DELGROUP
constexpr const char* kStranger = "+15550007999";  // listed nowhere
constexpr const char* kBob = "+15550002001";
constexpr const char* kAnn = "+15550002002";

// The message processor's line after it has read a message's action.
constexpr const char* kActionLine = ": message_processor: action: ";

class TriggerGateway : public msgcore_test::ServerFixture {
 protected:
  TriggerGateway() : ServerFixture(40) {}

  void SetUp() override {
    if (::access((harness::build_dir() + "/mdmlink/mdmlink").c_str(), X_OK) != 0) {
      GTEST_SKIP() << "mdmlink is not built";
    }
    standins_ = harness::start_standins(box_);
    box_.write_file("/var/config/trigger_ctrl", ctrl_);
    box_.write_file("/var/config/trigger_broadcast",
                    rec({"enc=0", "3", "FIRE", "Leave the building", "Staff]|[", "YES",
                         std::string("Warden]|[") + kWarden + "]|["}) +
                        rec({"enc=0", "2", "NEWS", "Meeting at nine", "Staff]|[", "NO", "[null]]|["}) +
                        rec({"enc=2", "2", ucs2("NEWS"), ucs2("Meeting at nine"), "Staff]|[", "NO",
                             "[null]]|["}) +
                        rec({"enc=0", "2", "NOBODY", "Anyone there?", "Empty]|[", "NO", "[null]]|["}));
    box_.write_file("/var/config/authenticate_list", rec({"Warden", kWarden}));
    box_.write_file("/var/config/preconf_sms", "");
    box_.write_file("/var/AddressBook/Address_Book", std::string("Ann^|^") + kAnn + "^|^^|^1,^|^\nBob^|^" +
                                                         kBob + "^|^^|^1,^|^\n");
    box_.write_file("/var/AddressBook/groups", "Staff\nEmpty\n");
    testsupport::write_api_stat_records(box_);
  }

  // An API trigger request: its request file (text form) and the command;
  // the reply.
  std::string api_trigger(const std::string& kind, uint32_t id, const std::string& text) {
    const std::string path = "/tmp/trigreq-" + std::to_string(id) + "-0-2";
    box_.write_file(path, "apiuser)|(0)|(" + std::to_string(text.size()) + ")|(" + text +
                              ")|(NUMBER:0:)|(NAME:0:)|(GROUP:0:");
    return ask("send-sms " + kind + " " + path);
  }
  int status_of(uint32_t id) const { return testsupport::api_status_of(box_, id); }

  // Starts the server and waits until mdmlink has set the modem up (so that
  // messages are delivered at once) and asked for work (a request is then
  // handed on at once, answered with an empty datagram).
  void start_gateway() {
    if (!sim_) sim_ = std::make_unique<harness::Simulator>(box_);
    const size_t starts = box_.syslog_count(sendit::kReloadLine);
    start_server(false);
    ASSERT_TRUE(box_.wait_for([&] { return box_.syslog_count(sendit::kReloadLine) > starts; }, 60)) << log();
    ASSERT_TRUE(idle()) << log();
  }
  // True once no job is outstanding at mdmlink.
  bool idle() {
    return harness::Sandbox::wait_for([&] { return ask("send-sms /tmp/req-none").empty(); }, 60);
  }
  void restart_gateway() {
    ASSERT_EQ(box_.stop(server_, SIGTERM, 20), 1);
    start_gateway();
  }

  // A received message, and the wait until the server has run its action.
  void receive(const std::string& from, const std::string& text, const std::string& coding = "7bit",
               const std::string& extra = "") {
    const size_t done = log_count(kActionLine);
    std::string reply = sim_->command("inject from=" + from + " coding=" + coding + " " + extra +
                                      (extra.empty() ? "" : " ") + text);
    ASSERT_EQ(reply.rfind("OK", 0), 0u) << reply;
    ASSERT_TRUE(wait_log(kActionLine, 60, done + 1)) << log();
    // The loop reads commands after the datagrams of mdmlink: once a command
    // is answered, the handler of the message has finished.
    ASSERT_EQ(ask("trigger-test-sync x"), "ERROR") << log();
  }
  int last_action() {
    std::string l = log();
    size_t at = l.rfind(kActionLine);
    return at == std::string::npos ? -1 : std::atoi(l.c_str() + at + std::strlen(kActionLine));
  }

  std::vector<std::string> sent() { return sendit::lines_of(sim_->command("sent")); }
  bool wait_sent(size_t count, double timeout = 60) {
    return harness::Sandbox::wait_for([&] { return sent().size() >= count; }, timeout);
  }
  // The numbers the modem sent to, in order, from the n-th message on.
  std::vector<std::string> sent_to(size_t from = 0) {
    std::vector<std::string> out;
    std::vector<std::string> all = sent();
    for (size_t i = from; i < all.size(); ++i) out.push_back(sendit::sent_fields(all[i])["da"]);
    return out;
  }

  std::string ctrl_ = rec({"enc=0", "ADDENTRY", "ADDENTRY", "NO"}) + rec({"enc=0", "DELENTRY", "DELENTRY", "NO"}) +
                      rec({"enc=0", "ADDGROUP", "ADDGROUP", "NO"}) + rec({"enc=0", "DELGROUP", "DELGROUP", "YES"}) +
                      rec({"enc=0", "ADDPRECONFSMS", "ADDPRECONFSMS", "NO"});
  std::unique_ptr<harness::Simulator> sim_;
  std::vector<pid_t> standins_;
};

}  // namespace trigit
