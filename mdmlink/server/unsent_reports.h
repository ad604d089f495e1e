// Reports that could not be sent to the server (it was down or being started
// again): kept in order, on disk so that they outlive this process (a server
// that starts again ends the modem process it finds), and sent again later.
// Bounded: a report beyond the bound is logged and dropped.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

class UnsentReports {
 public:
  static constexpr std::size_t kMaxReports = 200;

  // The list kept at a logical path; read from there on first use.
  explicit UnsentReports(const char* path) : path_(path) {}

  bool none_kept() { return read_list(), reports_.empty(); }
  std::size_t kept_count() { return read_list(), reports_.size(); }
  // Keeps a report behind the others; false (and nothing kept) at the bound.
  bool keep(const std::string& report);
  const std::string& oldest() { return read_list(), reports_.front(); }
  // Forgets the front report (it was sent).
  void forget_oldest();

 private:
  void read_list();
  void write_list() const;

  const char* path_;
  bool loaded_ = false;
  std::deque<std::string> reports_;
};
