// Table A: the datagrams of mdmlink on readfd ("P_JB", job reports, received
// messages, anything else).
#include <sys/socket.h>

#include <cstdio>
#include <string>

#include "msgcore/core/sockets.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/core/state.h"
#include "msgcore/jobs/dispatch.h"
#include "msgcore/jobs/job_file.h"
#include "msgcore/jobs/job_handover.h"
#include "msgcore/jobs/utilities.h"
#include "msgcore/server/event_loop.h"
#include "msgcore/server/smsg_record.h"
#include "msgcore/server/taken_reports.h"
#include "msgcore/triggers/api_job_report.h"
#include "msgcore/triggers/messageprocessor.h"

static constexpr const char* kSource = "msgcore";

namespace {

void log_fields(const wire::ReceivedFields& f) {
  SLOG_D(5, "argc:%d, argv:%p", static_cast<int>(f.fields.size()),
         static_cast<const void*>(f.fields.data()));
  for (size_t i = 0; i < f.fields.size(); ++i) {
    SLOG_D(5, "argv[%d]:[%s]", static_cast<int>(i), f.fields[i].c_str());
  }
}

// A broadcast trigger that left a job file to be sent now goes to mdmlink.
// False when the send fails (the pass ends).
bool send_broadcast_job_if_any(int action) {
  if (action != 0 || g_srv.broadcast_outcome != BroadcastOutcome::sent_now) return true;
  g_srv.broadcast_outcome = BroadcastOutcome::none;
  SLOG_D(5, "Send message to MDMLINK. filename: [%s]", g_srv.filename_to_mdmlink);
  if (hand_job_to_mdmlink(g_srv.filename_to_mdmlink, sizeof g_srv.filename_to_mdmlink, g_srv.filename_to_mdmlink) < 0)
    return false;
  count_job_sent_to_mdmlink();
  return true;
}

bool take_received_message(char* buff) {
  inbox_forward(buff);
  const wire::ReceivedFields f = wire::split_received(buff);
  log_fields(f);
  if (g_srv.date_set_flag == 0) {
    std::snprintf(g_srv.received_date, sizeof g_srv.received_date, "%.9s", f.date.c_str());
    std::snprintf(g_srv.received_time, sizeof g_srv.received_time, "%.9s", f.time.c_str());
  }
  char action_buffer[kActionBufferSize];
  build_action_buffer(f, action_buffer);
  SLOG_D(5, "(SMSG) Send message to message processor. actionbuff: [%s], TRIGGER_FROM_MDMLINK\n",
         action_buffer);
  return send_broadcast_job_if_any(message_processor(action_buffer, TRIGGER_FROM_MDMLINK));
}

// mdmlink sends a held report again when its confirmation may have been lost:
// a final state that the job's status record already holds is not recorded a
// second time (it would move "last-done" back to an older job). The
// confirmation carries the report as it came (the message processor may cut
// up its text).
bool handle_job_report(char* buff) {
  const std::string report(buff);
  unsigned job_id = 0;
  int state = -1;
  if (parse_job_report(buff + 4, &job_id, &state) && state != -1 && api_status_holds(job_id, state)) {
    SLOG_D(3, "Job report recorded already, sent again by mdmlink; not recorded again: [%s]", buff);
    confirm_report_taken(report);
    return true;
  }
  SLOG_D(5, "(SMSapi) Send message to message processor. buff[4]: [%s], TRIGGER_FROM_MDMLINK. "
         "Full Buff: [%s]\n", buff + 4, buff);
  const bool going_on = send_broadcast_job_if_any(message_processor(buff + 4, TRIGGER_FROM_MDMLINK));
  confirm_report_taken(report);
  return going_on;
}

bool handle_received_message(char* buff) {
  if (received_message_taken_before(buff)) {
    SLOG_D(3, "Received message taken already, sent again by mdmlink; not stored again: [%s]", buff);
    confirm_report_taken(buff);
    return true;
  }
  const std::string report(buff);
  const bool going_on = take_received_message(buff);
  confirm_report_taken(report);
  return going_on;
}

}  // namespace

bool handle_mdmlink_datagram() {
  char buff[wire::kReportMax + 1] = {0};
  // The datagram that made the socket readable is always consumed, an empty one too.
  ssize_t n = ::recv(g_srv.readfd, buff, wire::kReportMax, MSG_DONTWAIT);
  // Nothing there (taken already): no datagram, so nothing to act on.
  if (n < 0) return false;
  if (n == 0) {
    g_srv.dispatch_busy = 0;
    create_job_from_pending_jobs(0);
    return false;
  }
  switch (wire::report_kind(buff)) {
    case wire::ReportKind::pending_jobs:
      g_srv.dispatch_busy = 0;
      if (!handover_resend_held()) create_job_from_pending_jobs(0);
      return true;
    case wire::ReportKind::job_report:
      return handle_job_report(buff);
    case wire::ReportKind::received_message:
      return handle_received_message(buff);
    case wire::ReportKind::other:
      break;
  }
  SLOG_D(5, "(SMSG) Send message to message processor. buff[4]: [%s], TRIGGER_FROM_MDMLINK. "
         "Full buff: [%s]\n", buff + 4, buff);
  return send_broadcast_job_if_any(message_processor(buff + 4, TRIGGER_FROM_MDMLINK));
}

void take_reports_of_stopped_mdmlink() {
  char head[8];
  for (ssize_t n; (n = ::recv(g_srv.readfd, head, sizeof head, MSG_PEEK | MSG_DONTWAIT)) > 0;) {
    if (wire::report_kind(std::string_view(head, static_cast<size_t>(n))) != wire::ReportKind::pending_jobs) {
      handle_mdmlink_datagram();
      continue;
    }
    ssize_t ignored = ::recv(g_srv.readfd, head, sizeof head, MSG_DONTWAIT);
    (void)ignored;
    SLOG_D(3, "P_JB of the stopped mdmlink ignored");
  }
}
