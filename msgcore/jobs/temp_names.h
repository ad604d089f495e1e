// Fresh temporary names for job files, outbox records and rebuilt requests.
#pragma once

#include <string>

// Creates a fresh file from a logical template ending in "XXXXXX" (the name is
// filled in); the open descriptor, or -1.
int create_temp_file(std::string* logical_template);
// Creates, exclusively, a fresh file named "<prefix>XXXXXX<suffix>" (the
// suffix carries the job's numbers; the X's become a unique part) and sets
// *path to it; the open descriptor, or -1.
int create_named_job_file(const char* prefix, const std::string& suffix, std::string* path);
