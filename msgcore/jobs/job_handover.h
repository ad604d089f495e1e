// Job announcements handed to mdmlink. An announcement that mdmlink has not
// read yet dies with the process, and a restarted mdmlink reloads only the
// jobs that its list of unfinished jobs names: so the server keeps every
// announcement until mdmlink lists its job or the job file is gone and, after
// a restart, announces the others once more, one for each "P_JB". While
// mdmlink runs, a job it has not taken after a bounded wait is announced again.
#pragma once

#include <cstddef>

#include "msgcore/jobs/pending_row.h"

// Sends a job announcement to mdmlink and keeps it; the result of the send.
long hand_job_to_mdmlink(const void* datagram, size_t size, const char* job_path);

// The stored row that the jobs handed from now on are made of (nullptr: none).
// It is kept with their announcements, so that a server stopped before it
// deleted the row does not send the row's job a second time.
void handover_origin(const PendingRow* row);
// At start-up, before anything is dispatched: deletes the stored rows whose
// jobs an earlier server handed to mdmlink.
void handover_finish_stored_dispatches();

// After mdmlink was started again (by this server or, at start-up, after an
// earlier server): holds the announcements whose jobs the stopped process
// never took.
void handover_after_mdmlink_restart();

// Sends the next held announcement (when mdmlink asks for work); true when one went.
bool handover_resend_held();

// Announces again every job that mdmlink has not taken a bounded time after
// its announcement (the datagram may have been dropped); run every loop pass.
void handover_repeat_unanswered();
