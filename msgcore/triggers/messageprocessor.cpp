// message_processor: every received message, job report of mdmlink and
// trigger request of the API goes through here; a recognised trigger from an
// allowed sender runs its one action.
#include "msgcore/triggers/messageprocessor.h"

#include "msgcore/core/srvlog.h"
#include "msgcore/core/state.h"
#include "msgcore/jobs/broadcast_request.h"
#include "msgcore/jobs/utilities.h"
#include "msgcore/triggers/action_handlers.h"
#include "msgcore/triggers/action_object.h"
#include "msgcore/triggers/api_job_report.h"
#include "msgcore/triggers/broadcast_trigger.h"

static constexpr const char* kSource = "messageprocessor";

namespace {

void run_broadcast(ActionObject& o) {
  g_broadcast = std::move(o.broadcast);
  broadcast_trigger(0);
}

void record_job_report(ActionObject& o) { api_job_report(o.job_id, o.job_state); }

// The handlers in slot order of the action numbers.
using Handler = void (*)(ActionObject&);
constexpr Handler kHandlers[kActionSlots] = {
    run_broadcast,          // 0
    del_entry,              // 1
    del_grp,                // 2
    add_entry,              // 3
    add_grp,                // 4
    add_preconf_sms,        // 5
    set_date_from_message,  // 6
    do_nothing,             // 7
    record_job_report,      // 8
    del_number,             // 9
    del_name,               // 10
};

bool counted(int action) {
  return action != kActionSetDate && action != kActionNone && action != kActionJobReport;
}

}  // namespace

int message_processor(char* record, int source) {
  // The outcome of a broadcast belongs to the message that ran it: nothing
  // left from an earlier one may decide what happens to this one.
  g_srv.broadcast_outcome = BroadcastOutcome::none;
  SLOG_D(5, "Send message to get action object. sms_text: [%s], address: %p", record,
         static_cast<void*>(record));
  ActionObject o = getactionobject(record, source);
  SLOG_D(5, "action: %d", o.action);
  if (counted(o.action)) {
    SLOG_D(5, "Call update_trig_file(%d)", o.action);
    update_trig_file(o.action);
  }
  if (o.action < 0 || o.action >= kActionSlots) o.action = kActionNone;
  kHandlers[o.action](o);
  return o.action;
}
