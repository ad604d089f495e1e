/*
 * Splits a job report into id and state and records the state, with -1 standing for a report that
 * carries none.
 */
#include "msgcore/triggers/api_job_report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/cli_common_api.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/jobs/utilities.h"

static constexpr const char* kSource = "messageprocessor";

bool parse_job_report(const char* record, unsigned int* job_id, int* state) {
  if (record == nullptr || std::strncmp(record, "api ", 4) != 0) return false;
  char* end = nullptr;
  *job_id = static_cast<unsigned int>(std::strtoul(record + 4, &end, 10));
  *state = -1;
  // A state is read only after a number followed by a space: "api 12 0" gives job 12 and state 0,
  // while "api 12" keeps -1 and still counts as a report.
  if (end != record + 4 && *end == ' ') {
    char* state_end = nullptr;
    long value = std::strtol(end + 1, &state_end, 10);
    if (state_end != end + 1) *state = static_cast<int>(value);
  }
  return true;
}

void api_job_report(unsigned int job_id, int state) {
  if (state == -1) return;
  api_change_status(job_id, state);
  if (state != 0) return;
  char id[16];
  std::snprintf(id, sizeof id, "%u", job_id);
  if (cli_write_key_value("/var/config/api.conf", "last-done", id) != 1) {
    SLOG_D(3, "last-done %s not written", id);
  }
}
