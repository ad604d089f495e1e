/*
 * Writes one job as a three-integer head, the text and the recipients' own records, all through
 * one buffered stream that takes over the descriptor.
 */
#include "msgcore/jobs/job_file_format.h"

#include <unistd.h>

#include <cstdio>

bool write_job_file(int fd, const recipient_set& recipients, int32_t encoding, const std::string& text) {
  FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) {
    ::close(fd);
    return false;
  }
  static char buffer[1 << 16];  // a job for the whole address book is about 1 MB
  std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
  const int32_t head[3] = {recipients.count(), encoding, static_cast<int32_t>(text.size())};
  bool ok = std::fwrite(head, sizeof head, 1, f) == 1 &&
            (text.empty() || std::fwrite(text.data(), text.size(), 1, f) == 1) && recipients.write_records(f);
  // fclose is called first, whatever ok holds: it flushes the buffer, so a full disk may show only
  // here.
  return std::fclose(f) == 0 && ok;
}
