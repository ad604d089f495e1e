// How far a job has come: the recipients finished so far, kept next to the job
// file so that a job reloaded after a restart goes on after them instead of
// sending them the message again. Written after each finished recipient,
// removed with the job file.
#pragma once

#include <string>

// The recipients finished (sent or failed) are those before the record at
// filepos.
struct JobProgress {
  int api_job_stat = -1;  // the job's outcome so far
  int filepos = 0;        // offset of the next recipient record
};

// The progress file of a job file: its path and ".progress".
std::string job_progress_path(const char* job_file);
// Replaces the progress file as a whole (a temporary file renamed over it).
void job_progress_save(const char* job_file, const JobProgress& progress);
// The saved progress; false when there is none or it cannot be read whole.
bool job_progress_load(const char* job_file, JobProgress* progress);
void job_progress_remove(const char* job_file);
