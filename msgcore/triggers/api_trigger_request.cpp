// The API's trigger requests: the request file becomes a message record for
// the message processor; a broadcast that made a job goes to mdmlink.
#include "msgcore/triggers/api_trigger_request.h"


#include <cstdio>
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
#include "msgcore/jobs/send_request.h"
#include "msgcore/jobs/utilities.h"
#include "msgcore/triggers/messageprocessor.h"

static constexpr const char* kSource = "msgcore";

namespace {

constexpr size_t kRecordSize = 400;
constexpr size_t kRecordTextAt = 51;
// 51 + 348 = 399, so the last of the 400 bytes stays zero and ends the text.
constexpr size_t kMaxTriggerText = 348;
constexpr int kNothingDone = 7;

struct TriggerRequest {
  int category = 0;  // 2 broadcast, 3 action
  std::string path;
  unsigned int job_id = 0;
  uint8_t modem_index = 0;
  int priority = 2;
};

// Skips nine characters, the length of "send-sms ", without comparing them; the length check keeps
// rest inside the string. "send-sms api2 /x" with a line end gives category 2 and path "/x".
bool parse_trigger_command(const char* command, TriggerRequest* r) {
  if (std::strlen(command) < 9) return false;
  const char* rest = command + 9;
  if (std::strncmp(rest, "api2 ", 5) == 0) r->category = 2;
  else if (std::strncmp(rest, "api3 ", 5) == 0) r->category = 3;
  else return false;
  r->path.assign(rest + 5, std::strcspn(rest + 5, "\r\n"));
  // The job id, modem index and priority are taken from the file's name, not from its contents.
  r->job_id = job_name_fields(r->path.c_str(), &r->modem_index, &r->priority);
  return true;
}

// Encoding digit and category character first, the text from byte 51 on.
void build_record(const JobQuery& q, int category, char (&record)[kRecordSize]) {
  // Clearing first leaves zero bytes after the two leading characters and after the text, which
  // end both strings. Encoding 1 with category 3 starts the record with "13"; the encoding must be
  // one digit for the category to stand at byte 1.
  std::memset(record, 0, sizeof record);
  std::snprintf(record, kRecordTextAt, "%d%c", q.encoding, category == 2 ? '2' : '3');
  // Going through c_str() ends the text at its first zero byte.
  const std::string text(q.text.c_str());
  std::memcpy(record + kRecordTextAt, text.data(), text.size() < kMaxTriggerText ? text.size() : kMaxTriggerText);
}

void send_broadcast_job(unsigned int job_id) {
  api_change_status(job_id, kStatusTaken);
  const std::string text = api_job_announcement();
  SLOG_D(5, "Send message to MDMLINK. temp_file_to_mdmlink: [%s]", text.c_str());
  // The length includes the terminating zero. The job is counted only when the handover returns
  // more than 0.
  if (hand_job_to_mdmlink(text.c_str(), text.size() + 1, g_srv.filename_to_mdmlink) > 0) count_job_sent_to_mdmlink();
}

void run_broadcast(const TriggerRequest& r, char* record) {
  // Set here because read_message sets the modem index only for messages from mdmlink.
  g_srv.current_modem_index = r.modem_index;
  SLOG_D(5, "(API_CAT_BCAST) Send message to message processor. buffer: [%s], TRIGGER_FROM_GUI\n", record);
  const int action = message_processor(record, TRIGGER_FROM_GUI);
  // The outcome is taken and reset at once, so that a later request cannot mistake it for its own.
  const BroadcastOutcome outcome = g_srv.broadcast_outcome;
  g_srv.broadcast_outcome = BroadcastOutcome::none;
  if (action == kNothingDone || outcome == BroadcastOutcome::no_recipients) {
    api_change_status(r.job_id, kStatusBroadcastNotDone);
  } else if (outcome == BroadcastOutcome::sent_now) {
    send_broadcast_job(r.job_id);
  }
  // Stored in the job database: its status comes when it is dispatched.
}

void run_action(const TriggerRequest& r, char* record) {
  SLOG_D(5, "(API_CAT_ACTION) Send message to message processor. buffer: [%s], TRIGGER_FROM_GUI\n", record);
  const int action = message_processor(record, TRIGGER_FROM_GUI);
  // The status follows the action number that comes back: 7 means nothing was done, any other
  // number counts as done.
  api_change_status(r.job_id, action == kNothingDone ? kStatusActionNotDone : kStatusTriggerDone);
}

}  // namespace

int api_ProcessTrigs(const char* command) {
  std::fprintf(stderr, "debug: %s: %s:(message:[%s])\n", kSource, "api_ProcessTrigs", command);
  TriggerRequest r;
  if (!parse_trigger_command(command, &r)) return 0;
  std::string reason;
  // The path is checked before the file is opened. A refused path is not unlinked here, since it
  // may name a file that is no API request.
  if (check_request_file(r.path, &reason) == RequestFile::refused) {
    SLOG_D(3, "Request path refused (%s): [%s]", reason.c_str(), r.path.c_str());
    api_change_status(r.job_id, kStatusRequestUnusable);
    return 1;
  }
  std::string text;
  if (!read_file_bytes(r.path, kJobQueryMax, &text)) {
    platform::unlink(r.path);
    return 1;
  }
  g_srv.current_request_path = r.path;
  JobQuery query;
  if (!parse_job_query(text, &query, &reason)) {
    SLOG_D(3, "Trigger request refused (%s): [%s]", reason.c_str(), r.path.c_str());
    api_change_status(r.job_id, kStatusRequestUnusable);
  } else {
    // The user must be in place before the message processor runs: a broadcast copies it from
    // g_srv into its outbox record.
    std::snprintf(g_srv.current_user, sizeof g_srv.current_user, "%s", query.user.c_str());
    char record[kRecordSize];
    build_record(query, r.category, record);
    if (r.category == 2) {
      run_broadcast(r, record);
    } else {
      run_action(r, record);
    }
  }
  // The request file is removed after processing, also when its contents were refused, so that it
  // is not run twice.
  platform::unlink(r.path);
  return 1;
}
