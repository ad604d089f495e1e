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

bool HeldReports::hold(const std::string& report) {
  read_list();
  if (report.empty() || !make_room()) return false;
  reports_.push_back({report, false});
  write_list();
  return true;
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

void HeldReports::read_list() {
  if (loaded_) return;
  loaded_ = true;
  for (std::string& text : hex_lines::read(path_, kMaxReports)) reports_.push_back({std::move(text), false});
}

void HeldReports::write_list() const {
  std::vector<std::string> texts;
  for (const Report& r : reports_) texts.push_back(r.text);
  hex_lines::write(path_, texts);  // on failure the old list stays as it was
}
