// Job status records, outbox completion and the delayed time-client start.
#pragma once

// Records a status for an API job id: 1 when its record was located, else 0.
int api_change_status(unsigned int id, int status);
// Completes the pending outbox record with the delivery value and hands it over.
void complete_outbox_record(int value);
// Arms the one-shot 1-second timer whose SIGALRM starts the time client.
void schedule_time_sync();
// Disarms it (the clock was set from a received message).
void cancel_time_sync();
// Starts the time client when SIGALRM has asked for it (called by the loop).
void run_time_sync_if_due();
