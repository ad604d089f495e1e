// Placeholder until incoming message processing is built: job reports of
// mdmlink are recorded; every other message is "nothing to do" (action 7).
#include "msgcore/core/srvlog.h"
#include "msgcore/triggers/api_job_report.h"
#include "msgcore/triggers/messageprocessor.h"

static constexpr const char* kSource = "messageprocessor";

int message_processor(char* record, int source) {
  unsigned int job_id = 0;
  int state = -1;
  if (parse_job_report(record, &job_id, &state)) {
    api_job_report(job_id, state);
    return 8;
  }
  SLOG_D(5, "Message not processed (not available). source: %d, text: [%s]", source,
         record != nullptr ? record : "");
  return 7;
}
