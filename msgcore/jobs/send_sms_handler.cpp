// One packed request file becomes a job file for mdmlink (or the
// http-client) and an outbox record.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/platform.h"
#include "msgcore/addressbook/recipient_set.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/core/state.h"
#include "msgcore/jobs/file_bytes.h"
#include "msgcore/jobs/job_file_format.h"
#include "msgcore/jobs/job_query.h"
#include "msgcore/jobs/outbox_record.h"
#include "msgcore/jobs/recipients.h"
#include "msgcore/jobs/send_command.h"
#include "msgcore/jobs/send_request.h"
#include "msgcore/jobs/temp_names.h"
#include "msgcore/jobs/utilities.h"

static constexpr const char* kSource = "msgcore";

namespace {

// Takes the command's request into the server state; false when it cannot be used.
bool take_request(const char* command, SendCommand* cmd) {
  if (!parse_send_command(command, cmd)) return false;
  g_srv.api_flag = cmd->api ? 1 : 0;
  g_srv.current_job_id = cmd->job_id;
  g_srv.current_modem_index = cmd->modem_index;
  g_srv.current_request_path = cmd->path;
  std::string reason;
  if (check_request_file(cmd->path, &reason) != RequestFile::refused) return true;
  SLOG_D(3, "Request path refused (%s): [%s]", reason.c_str(), cmd->path.c_str());
  if (cmd->api && cmd->job_id > 0) api_change_status(cmd->job_id, kStatusRequestUnusable);
  return false;
}

// A fresh job file named for the request's numbers; -1 when none can be made.
int create_job_file(const SendCommand& cmd) {
  char suffix[48];
  if (cmd.api) {
    std::snprintf(suffix, sizeof suffix, "-%u-%d-%d", cmd.job_id, cmd.modem_index, cmd.priority);
  } else {
    std::snprintf(suffix, sizeof suffix, "-%d-%d", cmd.modem_index, cmd.priority);
  }
  std::string path;
  int fd = create_named_job_file(kJobFilePrefix, suffix, &path);
  std::snprintf(g_srv.filename_to_mdmlink, sizeof g_srv.filename_to_mdmlink, "%s", path.c_str());
  if (fd < 0) SLOG_D(3, "Job file for [%s] cannot be created", cmd.path.c_str());
  SLOG_D(5, "filename_to_mdmlink: [%s]", g_srv.filename_to_mdmlink);
  return fd;
}

struct JobParts {
  JobQuery query;
  recipient_set set;
  OutboxRecord outbox;
};

// Fills the outbox record's fields from the request (the recipients are in already).
void finish_outbox(JobParts* job, const SendCommand& cmd, int flag, const std::string& text) {
  job->outbox.outcome = flag;
  job->outbox.encoding = job->query.encoding;
  job->outbox.job_id = cmd.api ? cmd.job_id : 0;
  job->outbox.text = text;
  job->outbox.user = job->query.user;
}

// Builds the job from the request bytes; false when it is abandoned.
bool build_job(JobParts* job, const SendCommand& cmd, const std::string& bytes, int job_fd, int flag) {
  if (!unpack_job_query(bytes, &job->query)) {
    SLOG_D(3, "Request [%s] is cut short; no job", cmd.path.c_str());
    ::close(job_fd);
    return false;
  }
  std::string outbox_path = kOutboxTemplate;
  int outbox_fd = create_temp_file(&outbox_path);
  if (outbox_fd < 0) {
    SLOG_D(3, "Outbox record cannot be created; no job for [%s]", cmd.path.c_str());
    ::close(job_fd);
    return false;
  }
  const bool expanded = expand_recipients(job->query, cmd.api, &job->set, &job->outbox);
  // The text up to its first zero byte, as mdmlink reads it.
  const std::string text(job->query.text.c_str());
  const bool written = expanded && write_job_file(job_fd, job->set, job->query.encoding, text);
  if (!expanded) {
    ::close(job_fd);
  } else if (!written) {
    SLOG_D(3, "Job file [%s] could not be written", g_srv.filename_to_mdmlink);
    platform::unlink(cmd.path);
  }
  if (!written) {
    ::close(outbox_fd);
    platform::unlink(outbox_path);
    return false;
  }
  finish_outbox(job, cmd, flag, text);
  if (!write_outbox_record(outbox_fd, job->outbox)) {
    SLOG_D(3, "Outbox record [%s] could not be written; the job goes on without it", outbox_path.c_str());
    platform::unlink(outbox_path);
    return true;
  }
  deliver_outbox_record(outbox_path, flag);
  return true;
}

}  // namespace

bool send_sms_handler(const char* command, int flag) {
  SendCommand cmd;
  if (!take_request(command, &cmd)) return false;
  std::string bytes;
  // A packed request holds a text of at most kJobQueryMax bytes and the lists
  // of a text form of that size, with its fixed fields.
  if (!read_file_bytes(cmd.path, 2 * kJobQueryMax + 128, &bytes)) {
    SLOG_D(3, "Request file [%s] cannot be opened", cmd.path.c_str());
    return false;
  }
  int job_fd = create_job_file(cmd);
  if (job_fd < 0) {
    platform::unlink(cmd.path);
    return false;
  }
  if (cmd.api) api_change_status(cmd.job_id, kStatusTaken);
  JobParts job;
  if (!build_job(&job, cmd, bytes, job_fd, flag)) {
    platform::unlink(g_srv.filename_to_mdmlink);
    return false;
  }
  platform::unlink(cmd.path);
  return true;
}
