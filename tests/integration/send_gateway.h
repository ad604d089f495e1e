// The modem process on the simulated modem, for the sending integration
// tests: job files, announcements, the server's report socket and the
// simulator's list of sent messages.
#pragma once

#include <gtest/gtest.h>

#include <map>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/job_file_bytes.h"

namespace sendit {

constexpr double kScale = 50;
constexpr const char* kReloadLine = "MDMLINK starting up. Process any unfinished jobs";


using testsupport::job_bytes;

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// The modem process on the simulated modem, with the server's report socket.
class Gateway {
 public:
  explicit Gateway(const std::string& api_conf = "", harness::SimulatorOptions options = {})
      : sim_(box_, options), server_(box_, "/var/run/UNIXSOCKET") {
    box_.create_segments();
    box_.create_pid_table();
    if (!api_conf.empty()) box_.write_file("/var/config/api.conf", api_conf);
  }
  ~Gateway() {
    if (mdm_ > 0) box_.stop(mdm_);
  }
  // Starts the modem process and waits until it asks for work.
  bool start() {
    const size_t starts = box_.syslog_count(kReloadLine);
    mdm_ = box_.start({"/bin/mdmlink", "/dev/ttyS0"}, "mdmlink");
    // Asking for work, and past the modem's initialisation (the reload of
    // unfinished jobs comes right before the main loop).
    bool ready = server_.wait_for("P_JB", 60) &&
                 box_.wait_for([&] { return box_.syslog_count(kReloadLine) > starts; }, 60);
    if (!ready) ADD_FAILURE() << "no P_JB; mdmlink log:\n" << box_.log_of("mdmlink");
    return ready;
  }
  int stop() {
    int status = box_.stop(mdm_);
    mdm_ = -1;
    return status;
  }
  void job(const std::string& path, const std::vector<std::string>& numbers,
           const std::string& text, int enctype = 0, int count = -1) {
    box_.write_file(path, job_bytes(count < 0 ? static_cast<int>(numbers.size()) : count, enctype,
                                    text, numbers));
  }
  void announce(const std::string& datagram) {
    harness::UdpPeer peer(box_);
    ASSERT_TRUE(peer.send_to(40403, datagram));
  }
  // Waits for a report; the reports seen so far stay in reports().
  bool wait_report(const std::string& needle, double timeout = 60) {
    return server_.wait_for(needle, timeout);
  }
  std::vector<std::string> reports() const { return server_.received(); }
  std::vector<std::string> sent() { return lines_of(sim_.command("sent")); }
  bool wait_sent(size_t count, double timeout = 60) {
    return harness::Sandbox::wait_for([&] { return sent().size() >= count; }, timeout);
  }

  harness::Sandbox box_{kScale};
  harness::Simulator sim_;
  harness::DatagramSink server_;
  pid_t mdm_ = -1;
};

// Reports after the start-up "P_JB", in order.
inline std::vector<std::string> reports_after_start(const Gateway& gw) {
  auto all = gw.reports();
  if (!all.empty() && all.front() == "P_JB") all.erase(all.begin());
  return all;
}

inline bool contains(const std::string& text, const std::string& needle) {
  return text.find(needle) != std::string::npos;
}

// The fields of a "sent" line; "text" is the rest of the line after " text=".
inline std::map<std::string, std::string> sent_fields(const std::string& line) {
  std::map<std::string, std::string> out;
  std::string head = line;
  size_t text = line.find(" text=");
  if (text != std::string::npos) {
    out["text"] = line.substr(text + 6);
    head = line.substr(0, text);
  }
  std::istringstream in(head);
  for (std::string field; in >> field;) {
    size_t eq = field.find('=');
    if (eq != std::string::npos) out[field.substr(0, eq)] = field.substr(eq + 1);
  }
  return out;
}

}  // namespace sendit
