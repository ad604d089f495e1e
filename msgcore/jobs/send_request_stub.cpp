// Placeholder until send-request handling is built: nothing is converted or sent.
#include <cstdio>
#include <cstring>

#include "msgcore/core/srvlog.h"
#include "msgcore/jobs/send_request.h"

static constexpr const char* kSource = "msgcore";

int api_ProcessTrigs(const char* command) {
  std::fprintf(stderr, "debug: %s: %s:(message:[%s])\n", kSource, "api_ProcessTrigs", command);
  const char* rest = std::strlen(command) > 9 ? command + 9 : "";
  if (std::strncmp(rest, "api2 ", 5) != 0 && std::strncmp(rest, "api3 ", 5) != 0) return 0;
  // A trigger request is answered "OK" whatever its trigger did; nothing ran.
  SLOG_D(3, "Trigger request not carried out (not available): [%s]", command);
  return 1;
}

int create_jobfile_to_mdmlink(const char* command) {
  SLOG_D(3, "Request not converted (not available): [%s]", command);
  return 0;
}

int send_job_to_mdmlink_handler(const char* command) {
  SLOG_D(3, "Job not sent (not available): [%s]", command);
  return 0;
}

void send_sms_handler(const char* command, int flag) {
  SLOG_D(3, "Job not built (not available): [%s], flag %d", command, flag);
}
