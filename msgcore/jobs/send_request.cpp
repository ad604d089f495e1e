// From a "send-sms" command to mdmlink: the request file rewritten into its
// packed form, and the job handed on.
#include "msgcore/jobs/send_request.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/platform.h"
#include "msgcore/core/sockets.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/core/state.h"
#include "msgcore/jobs/file_bytes.h"
#include "msgcore/jobs/job_file.h"
#include "msgcore/jobs/job_handover.h"
#include "msgcore/jobs/job_query.h"
#include "msgcore/jobs/send_command.h"
#include "msgcore/jobs/utilities.h"

static constexpr const char* kSource = "msgcore";

namespace {

// what: "Request path" (the path is not taken) or "Request" (its text is not).
void refuse(const SendCommand& cmd, const char* what, const std::string& reason) {
  if (reason == "Invalid SMS Length!") {
    SLOG_D(5, "Invalid SMS Length!");
  } else {
    SLOG_D(3, "%s refused (%s): [%s]", what, reason.c_str(), cmd.path.c_str());
  }
  // A path without a number in its name gives job id 0, which has no status to change.
  if (cmd.api && cmd.job_id > 0) api_change_status(cmd.job_id, kStatusRequestUnusable);
  g_srv.api_flag = 0;
}

// The request file is moved aside and the path created afresh for the
// packed form; -1 (nothing created) when that cannot be done.
int move_aside_and_recreate(const SendCommand& cmd) {
  std::string reason;
  RequestFile check = check_request_file(cmd.path, &reason);
  if (check == RequestFile::refused) {
    refuse(cmd, "Request path", reason);
    return -1;
  }
  // The rename keeps the request text under kFileToMdmlink, replacing any earlier file there, and
  // frees the path for the exclusive create below.
  if (check == RequestFile::missing || platform::rename(cmd.path, kFileToMdmlink) != 0) {
    SLOG_D(3, "Error opening file! filebuf: [%s]", cmd.path.c_str());
    return -1;
  }
  // O_EXCL makes the open fail if anything, even a symbolic link, has appeared at the path since
  // the rename, so the packed form goes only into a file created here.
  int fd = platform::open(cmd.path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) SLOG_D(3, "Error opening file! filebuf: [%s]", cmd.path.c_str());
  return fd;
}

}  // namespace

int create_jobfile_to_mdmlink(const char* command) {
  SLOG_D(5, "input: [%s]", command);
  SendCommand cmd;
  if (!parse_send_command(command, &cmd)) return 0;
  if (cmd.api) g_srv.api_flag = 1;
  SLOG_D(5, "filebuf: [%s]", cmd.path.c_str());
  int out = move_aside_and_recreate(cmd);
  if (out < 0) return 0;
  std::string text;
  // The result is not tested: a file that yields no bytes leaves text empty and is handled below.
  read_file_bytes(kFileToMdmlink, kJobQueryMax, &text);
  JobQuery query;
  std::string reason;
  bool ok = false;
  if (text.empty()) {
    SLOG_D(3, "Error reading Job_Query!");
  } else if (!parse_job_query(text, &query, &reason)) {
    refuse(cmd, "Request", reason);
  } else {
    ok = write_all(out, pack_job_query(query));
    if (!ok) SLOG_D(3, "Request [%s] could not be written", cmd.path.c_str());
  }
  ::close(out);
  // Removes the new file, empty or partly written, so that the path holds a request only in its
  // complete packed form. The original text stays in kFileToMdmlink.
  if (!ok) platform::unlink(cmd.path);
  return ok ? 1 : 0;
}

std::string api_job_announcement() { return std::string("api ") + g_srv.filename_to_mdmlink; }

int send_job_to_mdmlink_handler(const char* command) {
  // Cleared first because expand_recipients, reached through send_sms_handler, only ever raises
  // it.
  g_srv.missing_recipient = 0;
  const bool made = send_sms_handler(command, 0);
  // Tested before made, since a job file is written even when a contact or group was not found.
  // One missing name stops the whole API job, so its file is deleted here and nothing goes to
  // mdmlink.
  if (g_srv.missing_recipient == 1) {
    api_change_status(g_srv.current_job_id, kStatusMissingRecipient);
    platform::unlink(g_srv.filename_to_mdmlink);
    g_srv.missing_recipient = 0;
    return 0;
  }
  if (!made) return 0;
  g_srv.dispatch_busy = 1;
  count_job_sent_to_mdmlink();
  // send_sms_handler has set api_flag from this command, so it can be read only after that call.
  if (g_srv.api_flag == 1) {
    const std::string text = api_job_announcement();
    SLOG_D(5, "Send message to MDMLINK. Str: [%s]", text.c_str());
    // The extra byte is the terminating NUL. The last argument is the bare job file path, without
    // the "api " prefix.
    hand_job_to_mdmlink(text.c_str(), text.size() + 1, g_srv.filename_to_mdmlink);
    g_srv.api_flag = 0;
  } else {
    SLOG_D(5, "Send message to MDMLINK. filename_to_mdmlink: [%s]", g_srv.filename_to_mdmlink);
    // Here the whole fixed-size array is passed, not just the length of the path.
    hand_job_to_mdmlink(g_srv.filename_to_mdmlink, sizeof g_srv.filename_to_mdmlink, g_srv.filename_to_mdmlink);
  }
  return 0;
}
