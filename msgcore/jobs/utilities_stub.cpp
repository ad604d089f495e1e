// Placeholder until the job status records are built: no record is written.
#include "msgcore/core/srvlog.h"
#include "msgcore/jobs/utilities.h"

static constexpr const char* kSource = "utilities";

int api_change_status(unsigned int id, int status) {
  SLOG_D(5, "Changing job status. Msg ID: %d, Status: %d", static_cast<int>(id), status);
  SLOG_D(3, "Job status not recorded (not available). Msg ID: %u, Status: %d", id, status);
  return 0;
}

void complete_outbox_record(int value) {
  SLOG_D(3, "Outbox record not completed (not available). value: %d", value);
}
