// The jobs this process has taken from the server's announcements. The server
// announces a job again when it has not seen it taken after a while (the first
// datagram may have been dropped from a full command port); an announcement
// that was only late must not make the job go out twice.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

class TakenJobs {
 public:
  static constexpr std::size_t kRemembered = 256;

  // True when the job file was taken already: by this process (whatever
  // became of the job since) or, before it, by one whose unfinished jobs are listed.
  bool already_taken(const std::string& path) const;
  void remember(const std::string& path);

 private:
  std::deque<std::string> paths_;  // the latest taken, oldest first
};
