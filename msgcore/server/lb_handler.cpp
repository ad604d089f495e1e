// Table C: the reports of the http-client on lb_handler_fd.
#include <errno.h>
#include <sys/socket.h>
#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/logging.h"
#include "common/platform.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/core/state.h"
#include "msgcore/jobs/dispatch.h"
#include "msgcore/jobs/utilities.h"
#include "msgcore/server/event_loop.h"
#include "msgcore/server/lb_report.h"

static constexpr const char* kSource = "msgcore";

namespace {

// Copies the report into the shared server state and settles the job by its mode. A job id of 0,
// which is also what a field without digits gives, changes no status, yet the outbox record is
// still handled. An unknown mode stores only the mode itself.
void record_outcome(const LbReport& r) {
  g_srv.lb_report_mode = r.mode;
  unsigned int id = static_cast<unsigned int>(r.job_id);
  switch (r.mode) {
    case 2:
      // This mode carries no value of its own, so a fixed 5 is stored and passed on as the
      // delivery value.
      g_srv.lb_report_value = 5;
      if (r.job_id > 0) api_change_status(id, 8);
      complete_outbox_record(5);
      break;
    case -1:
      // Without the "ERROR" prefix a report of this mode changes neither the job status nor the
      // outbox record.
      if (r.value_field.compare(0, 5, "ERROR") == 0) {
        if (r.job_id > 0) api_change_status(id, 7);
        // A failed job's record is deleted instead of completed, and the path is cleared so that a
        // later report cannot act on it again.
        if (!g_srv.pending_outbox_record.empty()) {
          platform::unlink(g_srv.pending_outbox_record);
          g_srv.pending_outbox_record.clear();
        }
      }
      break;
    // The parser has already split these three values and refused the report if a separator was
    // absent.
    case 0:
      g_srv.lb_report_ip = r.ip;
      g_srv.lb_report_value = r.value;
      g_srv.lb_report_count = r.count;
      if (r.job_id > 0) api_change_status(id, 6);
      complete_outbox_record(r.value);
      break;
    case 1:
      // An empty or non-numeric field is read as 0.
      g_srv.lb_report_value = static_cast<int32_t>(std::strtol(r.value_field.c_str(), nullptr, 10));
      if (r.job_id > 0) api_change_status(id, 6);
      complete_outbox_record(g_srv.lb_report_value);
      break;
    default:
      break;
  }
}

}  // namespace

// Takes one datagram, has it parsed and logged, and then acts on its kind. Whatever the report
// said, a next job is created only when it asked for one or consisted of the bare greeting.
void handle_lb_report() {
  // The buffer is one byte larger than the read, so the text stays terminated; a datagram longer
  // than 64 bytes loses its tail.
  char buf[65] = {0};
  ssize_t n = ::recv(g_srv.lb_handler_fd, buf, 64, MSG_DONTWAIT);
  if (n < 0) {
    // Saved at once, because later calls may change errno.
    int e = errno;
    syslog_printf(LOG_DEBUG, "debug: %s: %d: %s: recvfrom lb: n:%d, errno:%d, err:[%s]\n", kSource, __LINE__,
                 __func__, static_cast<int>(n), e, std::strerror(e));
    return;
  }
  LbReport r = parse_lb_report(std::string_view(buf, static_cast<size_t>(n)));
  syslog_printf(LOG_DEBUG, "debug: %s: %d: %s: recvfrom lb: n:%d, buf:[%s], argc:%d\n", kSource, __LINE__,
               __func__, static_cast<int>(n), buf, static_cast<int>(r.fields.size()));
  if (r.kind == LbReport::Kind::ignored && r.fields.empty()) return;  // LB_UP, or no LB_OK
  syslog_printf(LOG_DEBUG, "debug: %s: %d: %s: argc:%d", kSource, __LINE__, __func__,
               static_cast<int>(r.fields.size()));
  for (size_t i = 0; i < r.fields.size(); ++i) {
    syslog_printf(LOG_DEBUG, "debug: %s: %d: %s: argv[%d]:[%s]", kSource, __LINE__, __func__,
                 static_cast<int>(i), r.fields[i].c_str());
  }
  switch (r.kind) {
    // Reports that get this far have two fields, the second not beginning with "request".
    case LbReport::Kind::ignored:
      return;
    case LbReport::Kind::refused:
      // Port 20208 carries only jobs and "NOJOBS": the refusal is logged, and
      // a report that asked for a job still gets one.
      SLOG_D(3, "Http-client report refused (%s): [%s]", r.reason.c_str(), buf);
      if (r.request) create_job_from_pending_jobs(1);
      return;
    case LbReport::Kind::job_request:
      create_job_from_pending_jobs(1);
      return;
    case LbReport::Kind::outcome:
      record_outcome(r);
      // The outcome is recorded first, so it settles the outbox record that was pending before
      // another job is created.
      if (r.request) create_job_from_pending_jobs(1);
      return;
  }
}
