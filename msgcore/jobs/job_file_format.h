// The job file that mdmlink sends from: recipient count, encoding, text
// length T, T bytes of text, then one 51-byte zero-padded record per number.
// Integers 32-bit in host byte order.
#pragma once

#include <cstdint>
#include <string>

#include "msgcore/addressbook/recipient_set.h"

// The job file's name prefix under /tmp (followed by a unique part and the
// job's numbers; mdmlink takes only names below /tmp/ without "-" before them).
constexpr const char* kJobFilePrefix = "/tmp/smsjob";

// Writes the job to the descriptor and closes it; false on a write error.
bool write_job_file(int fd, const recipient_set& recipients, int32_t encoding, const std::string& text);
