// The modem process against the simulated modem, with a stand-in for the
// server's socket, for the reception tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace recvit {

inline harness::SimulatorOptions sim_options(const std::vector<std::string>& args) {
  harness::SimulatorOptions o;
  o.extra_args = args;
  return o;
}

// mdmlink on the simulator's line, in text or PDU format.
struct Gateway {
  explicit Gateway(bool pdu, double time_scale = 20, const std::vector<std::string>& sim_args = {})
      : box(time_scale), sim(box, sim_options(sim_args)), server(box, "/var/run/UNIXSOCKET") {
    box.create_segments();
    box.create_pid_table();
    if (pdu) box.write_file("/var/config/api.conf", "pdu-status=enable\n");
    mdm = box.start({"/bin/mdmlink", "/dev/ttyS0"}, "mdmlink");
  }
  ~Gateway() { box.stop(mdm); }

  // Start-up done: the modem reset and initialised, the first signal reading taken.
  bool ready() {
    // Start-up ends with a sweep of the stored messages: the SIM, then the memory.
    const auto swept = [this] { return box.syslog_count("Finished processing +CMGL response") >= 2; };
    if (server.wait_for("P_JB", 60) && sim.wait_for_command("AT+CSQ", 60) && harness::Sandbox::wait_for(swept, 60))
      return true;
    const std::string log = box.log_of("mdmlink");
    ADD_FAILURE() << "start-up not finished; modem log:\n" << sim.command("log")
                  << "\nmdmlink output (end):\n" << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
    return false;
  }

  // The next received-message datagram ("SMSG0^|^..."), skipping other reports.
  bool next_message(std::string* out, double timeout) {
    for (;;) {
      if (!server.receive(out, timeout)) return false;
      if (out->rfind("SMSG0^|^", 0) == 0) return true;
    }
  }
  // The received-message datagrams: up to n within timeout, then whatever else
  // arrives within a short grace period (so that extra ones show up too).
  std::vector<std::string> messages(size_t n, double timeout, double grace = 1.5) {
    std::vector<std::string> out;
    std::string d;
    while (out.size() < n && next_message(&d, timeout)) out.push_back(d);
    while (next_message(&d, grace)) out.push_back(d);
    return out;
  }

  int count_commands(const std::string& command) {
    int n = 0;
    for (const auto& c : sim.commands()) n += (c == command);
    return n;
  }
  // Waits until the modem has seen the command at least n times.
  bool wait_commands(const std::string& command, int n, double timeout) {
    return harness::Sandbox::wait_for([&] { return count_commands(command) >= n; }, timeout);
  }

  harness::Sandbox box;
  harness::Simulator sim;
  harness::DatagramSink server;
  pid_t mdm = -1;
};

}  // namespace recvit
