// The progress file next to a job file: one line "<state> <filepos>".
#include "mdmlink/send/job_progress.h"

#include <unistd.h>

#include <cstdio>

#include "common/platform.h"
#include "common/scoped_file.h"

// Keeps a job's state and position on disk so that a reader finds a whole record or none: a save
// writes a temporary file beside the old record and renames it over that one, and a load changes
// the caller's struct only after both numbers were read.
std::string job_progress_path(const char* job_file) { return std::string(job_file) + ".progress"; }

void job_progress_save(const char* job_file, const JobProgress& progress) {
  const std::string path = job_progress_path(job_file);
  std::string temp = path + ".XXXXXX";
  const int fd = platform::mkstemp(&temp);
  if (fd < 0) return;
  ScopedFile out(fdopen(fd, "w"));
  // When fdopen fails no stream owns the descriptor, so it has to be closed by hand.
  if (!out) {
    ::close(fd);
    platform::unlink(temp);
    return;
  }
  std::fprintf(out.get(), "%d %d\n", progress.api_job_stat, progress.filepos);
  if (!out.close()) {
    platform::unlink(temp);  // keep the last whole record rather than a cut one
    return;
  }
  platform::rename(temp, path);
}

bool job_progress_load(const char* job_file, JobProgress* progress) {
  ScopedFile in(platform::fopen(job_progress_path(job_file), "r"));
  if (!in) return false;
  JobProgress p;
  if (std::fscanf(in.get(), "%d %d", &p.api_job_stat, &p.filepos) != 2) return false;
  *progress = p;
  return true;
}

void job_progress_remove(const char* job_file) { platform::unlink(job_progress_path(job_file)); }
