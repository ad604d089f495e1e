// Running the real modem process against the simulated modem in a sandbox:
// the segments and pid table the server would create, a socket standing in
// for the server at /var/run/UNIXSOCKET, and the command port.
#pragma once

#include <signal.h>
#include <stdint.h>
#include <sys/shm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace mdmtest {

// The start-up list, in table order.
inline const std::vector<std::string>& startup_list() {
  static const std::vector<std::string> list = {
      "ATE0",      "AT+WIND=9", "AT+CMEE=1", "AT+IPR?",          "AT+CMGF=1",
      "AT+CSDH=1", "AT+WUSS=1", "AT+CSMS=1", "AT+CNMI=2,2,0,0,0"};
  return list;
}

// The re-initialisation list of a running modem.
inline const std::vector<std::string>& init_list() {
  static const std::vector<std::string> list = {
      "ATE0",      "AT+CMEE=1", "AT+IPR?",   "AT+CMGF=1",        "AT+CSDH=1",
      "AT+WUSS=1", "AT+CSMS=1", "AT+WIND=9", "AT+CNMI=2,2,0,0,0"};
  return list;
}

struct RunOptions {
  double time_scale = 50;
  std::vector<std::string> sim_args = {"--wind-delay", "2"};
  bool start_simulator = true;
  bool segments = true;
  std::string initstrings = "status=enable\ninitstring1=ATS0=0\n";
};

class MdmRun {
 public:
  explicit MdmRun(RunOptions o = {}) : options_(std::move(o)), box_(options_.time_scale) {
    box_.write_file("/var/config/general_conf", "log_level=5\n");
    if (!options_.initstrings.empty()) {
      box_.write_file("/var/config/mdm0_initstrings", options_.initstrings);
    }
    if (options_.segments) box_.create_segments();
    box_.create_pid_table();
    if (options_.start_simulator) start_simulator();
    server_ = std::make_unique<harness::DatagramSink>(box_, "/var/run/UNIXSOCKET");
  }

  void start_simulator() {
    harness::SimulatorOptions so;
    so.extra_args = options_.sim_args;
    sim_ = std::make_unique<harness::Simulator>(box_, so);
  }

  pid_t start(std::vector<std::string> argv = {"/bin/mdmlink", "/dev/ttyS0"}) {
    pid_ = box_.start(argv, "mdmlink");
    return pid_;
  }

  // Started, reset and in its main loop.
  bool start_and_wait_ready(double timeout = 30) {
    start();
    return box_.wait_syslog("Start main loop.", timeout);
  }

  // The commands the modem received after the first `from` ones.
  std::vector<std::string> commands_from(size_t from) {
    std::vector<std::string> all = sim_->commands();
    if (from >= all.size()) return {};
    return std::vector<std::string>(all.begin() + static_cast<long>(from), all.end());
  }

  static int count(const std::vector<std::string>& list, const std::string& item) {
    return static_cast<int>(std::count(list.begin(), list.end(), item));
  }

  // Index of `item` in `list` at or after `from`, or -1.
  static int find(const std::vector<std::string>& list, const std::string& item, size_t from = 0) {
    for (size_t i = from; i < list.size(); ++i) {
      if (list[i] == item) return static_cast<int>(i);
    }
    return -1;
  }

  bool send_command(const std::string& datagram) {
    harness::UdpPeer peer(box_);
    return peer.send_to(40403, datagram);
  }

  // Logical seconds, as a real-time wait limit.
  double real(double logical_seconds) const { return logical_seconds / options_.time_scale; }

  harness::Sandbox& box() { return box_; }
  harness::Simulator& sim() { return *sim_; }
  harness::DatagramSink& server() { return *server_; }
  pid_t pid() const { return pid_; }

 private:
  RunOptions options_;
  harness::Sandbox box_;
  std::unique_ptr<harness::Simulator> sim_;
  std::unique_ptr<harness::DatagramSink> server_;
  pid_t pid_ = -1;
};

}  // namespace mdmtest
