// Placeholder until incoming message processing is built: every message is
// "nothing to do" (action 7).
#include "msgcore/core/srvlog.h"
#include "msgcore/triggers/messageprocessor.h"

static constexpr const char* kSource = "messageprocessor";

int message_processor(char* record, int source) {
  SLOG_D(5, "Message not processed (not available). source: %d, text: [%s]", source,
         record != nullptr ? record : "");
  return 7;
}
