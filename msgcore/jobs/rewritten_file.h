// Small files that are rewritten whole after every change (the job
// statistics, the statement trace). The file stays open and is written in
// place, then cut to its new length: no create, truncate or close per change,
// which on a disk-backed /var/run would each wait for the file system's
// journal. A reader sees the same bytes as after a rewrite through "w+".
#pragma once

#include <string>

// Replaces the content of the file at the logical path; false when it cannot
// be written. The file is created when missing (and again when it was removed).
bool rewrite_file(const std::string& logical, const std::string& content);
