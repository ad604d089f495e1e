/*
 * Answers whether a job was taken before, from the paths remembered in memory and from a list on
 * disk that is only read here. Asking records nothing: the caller must call remember itself.
 */
#include "mdmlink/server/taken_jobs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/platform.h"
#include "common/scoped_file.h"

namespace {

constexpr const char* kUnfinishedJobs = "/var/run/unfinished_jobs";

// The list names a job by its path or as "api " and its path.
bool listed_as_unfinished(const std::string& path) {
  ScopedFile list(platform::fopen(kUnfinishedJobs, "r"));
  if (!list) return false;
  const std::string api = "api " + path;
  char line[256];
  while (std::fgets(line, sizeof line, list.get()) != nullptr) {
    line[std::strcspn(line, "\r\n")] = '\0';
    // Whole lines are compared, so a path that merely begins like a listed one does not match.
    if (path == line || api == line) return true;
  }
  return false;
}

}  // namespace

bool TakenJobs::already_taken(const std::string& path) const {
  if (path.empty()) return false;
  return std::find(paths_.begin(), paths_.end(), path) != paths_.end() || listed_as_unfinished(path);
}

void TakenJobs::remember(const std::string& path) {
  if (path.empty()) return;
  paths_.push_back(path);
  // The 257th path pushes out the oldest; after that only the list on disk can still name it.
  if (paths_.size() > kRemembered) paths_.pop_front();
}
