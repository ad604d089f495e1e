// Placeholder until the job status records are built: no record is written.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/platform.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/jobs/utilities.h"

static constexpr const char* kSource = "utilities";

// Both messages go to the log and the result stays 0, the value for a record that was not located,
// so a caller that tests the result sees the status as unrecorded.
int api_change_status(unsigned int id, int status) {
  SLOG_D(5, "Changing job status. Msg ID: %d, Status: %d", static_cast<int>(id), status);
  SLOG_D(3, "Job status not recorded (not available). Msg ID: %u, Status: %d", id, status);
  return 0;
}

void complete_outbox_record(int value) {
  SLOG_D(3, "Outbox record not completed (not available). value: %d", value);
}

// The small helpers the triggers use, until the job utilities are built.
namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// Reads both counters, raises one and writes the pair back as raw 32-bit integers in the byte
// order of the host. A missing file starts from zero. With 4 and 7 stored, action 0 leaves 5 and
// 7, while action 3 leaves 4 and 8.
void update_trig_file(int action) {
  int32_t counters[2] = {0, 0};
  if (FILE* in = platform::fopen("/var/run/trig_stat", "rb")) {
    // A short file may have filled part of the array, so both counters restart at zero.
    if (std::fread(counters, sizeof counters, 1, in) != 1) counters[0] = counters[1] = 0;
    std::fclose(in);
  }
  ++counters[action == 0 ? 0 : 1];
  // Opening for writing empties the file, so the unchanged counter has to be written again too.
  if (FILE* out = platform::fopen("/var/run/trig_stat", "wb")) {
    std::fwrite(counters, sizeof counters, 1, out);
    std::fclose(out);
  }
}

void remove_non_integers(char* text) {
  // The write position never passes the read position, so no second buffer is needed.
  char* out = text;
  for (const char* in = text; *in != '\0'; ++in)
    if (is_digit(*in)) *out++ = *in;
  *out = '\0';
}

int strip_carriage_returns(char* text) {
  char* out = text;
  int removed = 0;
  for (const char* in = text; *in != '\0'; ++in) {
    if (*in == '\r') {
      ++removed;
    } else {
      *out++ = *in;
    }
  }
  *out = '\0';
  return removed;
}

// Notes the text after each of the first three dashes; each number then ends at the next
// non-digit. "job-12-3-4" gives 12 and sets a to 3 and b to 4, while "job-12" leaves both as the
// caller preset them. A dash inside the prefix would shift the fields.
unsigned int job_name_fields(const char* name, uint8_t* a, int* b) {
  const char* field[3] = {nullptr, nullptr, nullptr};
  int found = 0;
  for (const char* p = std::strchr(name, '-'); p != nullptr && found < 3; p = std::strchr(p + 1, '-'))
    field[found++] = p + 1;
  unsigned int id = field[0] != nullptr ? static_cast<unsigned int>(std::strtoul(field[0], nullptr, 10)) : 0;
  if (field[1] != nullptr && a != nullptr) *a = static_cast<uint8_t>(std::strtol(field[1], nullptr, 10));
  if (field[2] != nullptr && b != nullptr) *b = static_cast<int>(std::strtol(field[2], nullptr, 10));
  return id;
}

void clean_phone_number(char* text) {
  char* out = text;
  for (const char* in = text; *in != '\0'; ++in) {
    // A plus counts only as the very first character of the input: " +49" becomes " 49". The loop
    // condition keeps the terminator away from strchr, which would otherwise find it.
    bool keep = (*in == '+' && in == text) || is_digit(*in) || std::strchr("-() .,", *in) != nullptr;
    if (keep) *out++ = *in;
  }
  *out = '\0';
}
