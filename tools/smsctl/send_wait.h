// smsctl send --wait: following a job to its final state. An API request by
// its status record; any other by its outbox record (as the sandbox's outbox
// writer keeps it) and the end of its job file, which mdmlink deletes when the
// job is over.
#pragma once

#include <set>
#include <string>

#include "tools/smsctl/json.h"
#include "tools/smsctl/request_file.h"
#include "tools/smsctl/subcommand.h"

namespace smsctl {

// What was there before the request went out.
struct SendStart {
  std::set<std::string> job_files;
  size_t outbox_lines = 0;
};
SendStart note_send_start();

// Prints the final state (adds it to *json); the exit status: 0 when the job
// ended as sent, 1 when it failed or did not end in time.
int wait_for_job(const Invocation& call, const SendRequest& request, const SendStart& start,
                 const std::string& job_file, JsonObject* json);

}  // namespace smsctl
