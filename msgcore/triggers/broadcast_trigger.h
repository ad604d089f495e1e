// The broadcast of a broadcast trigger: the stored text sent to the members
// of its groups (and, for a trigger received by a modem, to its sender
// first). The message processor makes the object from a trigger; the
// pending-job dispatch makes it again from a stored broadcast and runs it
// through the hook the triggers install.
#pragma once

#include <string>

#include "msgcore/jobs/broadcast_request.h"

// A trigger received by a modem, as opposed to one the API asked for (whose
// sender is "0"). A received sender may well begin with "0" (a national
// number): it still gets its copy of the broadcast.
bool broadcast_from_modem(const BroadcastObject& b);

// The job store's text form of a stored broadcast:
// "%d)|(%d)|(%d)|(%d)|(%s)|(%s)|(%s" with job id, modem index, encoding, text
// length, sender, text and group list.
std::string broadcast_record(const BroadcastObject& b);

// Runs the broadcast of g_broadcast and clears it. for_http_client: 0 from
// the message processor and for a dispatch to mdmlink, 1 when the
// http-client takes the job. The outcome goes to g_srv.broadcast_outcome
// (cleared first):
//   stored        mdmlink is busy: the broadcast went to the job database
//   sent_now      the job file named by g_srv.filename_to_mdmlink is ready for
//                 the caller to announce (dispatch_busy is then 1)
//   no_recipients nobody to send to: no job file, no outbox record
// none: no object, or the job could not be made (logged).
void broadcast_trigger(int for_http_client);
