// The held reports are rewritten whole at every change. Being sent is not
// written down: after a restart every held report goes again.
#include "mdmlink/server/held_reports.h"

#include <algorithm>
#include <utility>

#include "common/hex_lines_file.h"

bool HeldReports::make_room() {
  if (reports_.size() < kMaxReports) return true;
  const auto sent = std::find_if(reports_.begin(), reports_.end(), [](const Report& r) { return r.sent; });
  if (sent == reports_.end()) return false;
  reports_.erase(sent);  // most likely taken long ago, its confirmation lost
  return true;
}

bool HeldReports::hold(const std::string& report, const std::string& job) {
  read_list();
  if (report.empty() || !make_room()) return false;
  reports_.push_back({report, false, job});
  write_list();
  return true;
}

bool HeldReports::holds_outcome_of(std::string_view job) {
  read_list();
  return !job.empty() &&
         std::any_of(reports_.begin(), reports_.end(), [&](const Report& r) { return r.job == job; });
}

const std::string* HeldReports::first_unsent() {
  read_list();
  for (const Report& r : reports_) {
    if (!r.sent) return &r.text;
  }
  return nullptr;
}

void HeldReports::mark_first_unsent_sent() {
  read_list();
  for (Report& r : reports_) {
    if (!r.sent) {
      r.sent = true;
      return;
    }
  }
}

std::vector<std::string> HeldReports::unsent() {
  read_list();
  std::vector<std::string> texts;
  for (const Report& r : reports_) {
    if (!r.sent) texts.push_back(r.text);
  }
  return texts;
}

bool HeldReports::confirm(std::string_view report) {
  read_list();
  const auto held = std::find_if(reports_.begin(), reports_.end(), [&](const Report& r) { return r.text == report; });
  if (held == reports_.end()) return false;
  reports_.erase(held);
  write_list();
  return true;
}

// On disk a report is its text, and for a job's outcome a zero byte and the
// job file (a report never holds a zero byte).
void HeldReports::read_list() {
  if (loaded_) return;
  loaded_ = true;
  for (const std::string& entry : hex_lines::read(path_, kMaxReports)) {
    const std::size_t zero = entry.find('\0');
    reports_.push_back({entry.substr(0, zero), false, zero == std::string::npos ? "" : entry.substr(zero + 1)});
  }
}

void HeldReports::write_list() const {
  std::vector<std::string> entries;
  for (const Report& r : reports_) entries.push_back(r.job.empty() ? r.text : r.text + '\0' + r.job);
  hex_lines::write(path_, entries);  // on failure the old list stays as it was
}
