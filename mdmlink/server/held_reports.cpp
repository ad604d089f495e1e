// The held reports: one line each in hexadecimal (a received text may hold
// line ends), rewritten whole through a temporary file at every change. Being
// sent is not written down: after a restart every held report goes again.
#include "mdmlink/server/held_reports.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/encoding.h"
#include "common/platform.h"
#include "common/scoped_file.h"

namespace {
constexpr std::size_t kLineMax = 2 * 600 + 2;  // a report is at most 511 bytes
}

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
  ScopedFile f(platform::fopen(path_, "r"));
  if (!f) return;
  char line[kLineMax + 1];
  std::vector<char> bytes(kLineMax / 2 + 1);
  while (std::fgets(line, sizeof line, f.get()) != nullptr && reports_.size() < kMaxReports) {
    const int length = static_cast<int>(std::strcspn(line, "\r\n"));
    const int n = hex_to_bytes(line, length, bytes.data(), static_cast<int>(bytes.size()));
    if (n > 0) reports_.push_back({std::string(bytes.data(), static_cast<std::size_t>(n)), false});
  }
}

void HeldReports::write_list() const {
  if (reports_.empty()) {
    platform::unlink(path_);
    return;
  }
  const std::string temporary = std::string(path_) + ".new";
  {
    ScopedFile f(platform::fopen(temporary.c_str(), "w"));
    if (!f) return;
    std::vector<char> hex(kLineMax + 1);
    for (const Report& r : reports_) {
      if (bytes_to_hex(reinterpret_cast<const unsigned char*>(r.text.data()), static_cast<int>(r.text.size()),
                       hex.data(), static_cast<int>(hex.size())) != 0)
        continue;
      std::fprintf(f.get(), "%s\n", hex.data());
    }
    if (!f.close()) return;  // the old list stays as it was
  }
  platform::rename(temporary.c_str(), path_);
}
