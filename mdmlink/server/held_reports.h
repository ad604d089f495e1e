// Job reports and received messages that the server has not yet confirmed:
// kept in order, on disk so that they outlive this process (a server that
// starts again ends the modem process it finds, and a datagram queued on the
// socket of a server that died is gone with it), and sent again until the
// server confirms each one. Bounded: at the bound the oldest report already
// sent gives way; when none has been sent, a new report is refused.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

class HeldReports {
 public:
  static constexpr std::size_t kMaxReports = 200;

  // The list kept at a logical path; read from there on first use. Reports
  // read back from disk count as not sent: the process that sent them is gone
  // and nothing says the server took them.
  explicit HeldReports(const char* path) : path_(path) {}

  std::size_t held_count() { return read_list(), reports_.size(); }
  // Holds a report behind the others, not sent yet; false when the list is
  // full of reports not sent yet (nothing held). A job's outcome names the
  // job file, which then counts as finished until the report is confirmed.
  bool hold(const std::string& report, const std::string& job = "");
  // True when a held report is the outcome of this job file.
  bool holds_outcome_of(std::string_view job);
  // The oldest report not sent yet; nullptr when every held one went out.
  const std::string* first_unsent();
  // Marks that report as sent (it stays held until the server confirms it).
  void mark_first_unsent_sent();
  // The texts not sent yet, oldest first.
  std::vector<std::string> unsent();
  // The server took a report: the oldest held one with this text is
  // forgotten. False when none is held.
  bool confirm(std::string_view report);

 private:
  struct Report {
    std::string text;
    bool sent = false;
    std::string job;  // the job file whose outcome it is, or empty
  };
  void read_list();
  void write_list() const;
  bool make_room();

  const char* path_;
  bool loaded_ = false;
  std::deque<Report> reports_;
};
