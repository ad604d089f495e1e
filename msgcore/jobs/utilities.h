// Job status records, outbox completion and the delayed time-client start.
#pragma once

#include <cstdint>

// Records a status for an API job id: 1 when its record was located, else 0.
int api_change_status(unsigned int id, int status);
// Completes the pending outbox record with the delivery value and hands it over.
void complete_outbox_record(int value);
// Counts one trigger: action 0 (broadcast) in the first counter, others in the second.
void update_trig_file(int action);

// In place: every character that is not a decimal digit is removed.
void remove_non_integers(char* text);
// In place: every carriage return is removed; returns how many.
int strip_carriage_returns(char* text);
// "<prefix>-<id>-<a>-<b>": returns the id; a and b are set only when their
// fields are there (callers preset the defaults).
unsigned int job_name_fields(const char* name, uint8_t* a, int* b);
// In place: keeps a leading "+", digits and "-", "(", ")", " ", ".", ",".
void clean_phone_number(char* text);
// Arms the one-shot 1-second timer whose SIGALRM starts the time client.
void schedule_time_sync();
// Disarms it (the clock was set from a received message).
void cancel_time_sync();
// Starts the time client when SIGALRM has asked for it (called by the loop).
void run_time_sync_if_due();
