// The kept reports: one line each in hexadecimal (a received text may hold
// line ends), rewritten whole through a temporary file at every change.
#include "mdmlink/server/unsent_reports.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/encoding.h"
#include "common/platform.h"
#include "common/scoped_file.h"

namespace {
constexpr std::size_t kLineMax = 2 * 600 + 2;  // a report is at most 511 bytes
}

bool UnsentReports::keep(const std::string& report) {
  read_list();
  if (reports_.size() >= kMaxReports || report.empty()) return false;
  reports_.push_back(report);
  write_list();
  return true;
}

void UnsentReports::forget_oldest() {
  read_list();
  if (reports_.empty()) return;
  reports_.pop_front();
  write_list();
}

void UnsentReports::read_list() {
  if (loaded_) return;
  loaded_ = true;
  ScopedFile f(platform::fopen(path_, "r"));
  if (!f) return;
  char line[kLineMax + 1];
  std::vector<char> bytes(kLineMax / 2 + 1);
  while (std::fgets(line, sizeof line, f.get()) != nullptr && reports_.size() < kMaxReports) {
    const int length = static_cast<int>(std::strcspn(line, "\r\n"));
    const int n = hex_to_bytes(line, length, bytes.data(), static_cast<int>(bytes.size()));
    if (n > 0) reports_.emplace_back(bytes.data(), static_cast<std::size_t>(n));
  }
}

void UnsentReports::write_list() const {
  if (reports_.empty()) {
    platform::unlink(path_);
    return;
  }
  const std::string temporary = std::string(path_) + ".new";
  {
    ScopedFile f(platform::fopen(temporary.c_str(), "w"));
    if (!f) return;
    std::vector<char> hex(kLineMax + 1);
    for (const std::string& r : reports_) {
      if (bytes_to_hex(reinterpret_cast<const unsigned char*>(r.data()), static_cast<int>(r.size()), hex.data(),
                       static_cast<int>(hex.size())) != 0)
        continue;
      std::fprintf(f.get(), "%s\n", hex.data());
    }
    if (!f.close()) return;  // the old list stays as it was
  }
  platform::rename(temporary.c_str(), path_);
}
