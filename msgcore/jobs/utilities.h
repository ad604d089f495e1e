// Job status records, outbox completion, the trigger counters, small text
// helpers and the delayed time-client start.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr const char* kApiStatFile = "/var/config/api_stat.st";
constexpr const char* kSlaveMsgIdFile = "/var/config/api_slavemsgid_stat.st";
constexpr const char* kSlaveMsgIdInfoFile = "/var/run/slavemsgidinfo_file";
constexpr const char* kTrigStatFile = "/var/run/trig_stat";

// API status values the server itself writes.
constexpr int kStatusTriggerDone = 0;
constexpr int kStatusTaken = 2;
constexpr int kStatusRequestUnusable = 4;
constexpr int kStatusClientTook = 6;
constexpr int kStatusClientError = 7;
constexpr int kStatusClientForwarded = 8;
constexpr int kStatusMissingRecipient = 606;
constexpr int kStatusDatabaseFull = 608;
constexpr int kStatusActionNotDone = 610;
constexpr int kStatusBroadcastNotDone = 611;

// Records a status for an API job id: 1 when its record was located, else 0.
int api_change_status(unsigned int id, int status);
// True when the id's record in /var/config/api_stat.st holds this status.
bool api_status_holds(unsigned int id, int status);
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
// `"x", "y"` -> "x^|^y^|^" (with zero_prefix: "0^|^x^|^0^|^y^|^").
std::string quoted_list_to_fields(std::string_view text, bool zero_prefix);
// In place: keeps a leading "+", digits and "-", "(", ")", " ", ".", ",".
void clean_phone_number(char* text);
// 1 when the text holds a decimal digit, else 0.
int has_digit(const char* text);

// Arms the one-shot 1-second timer whose SIGALRM starts the time client.
void schedule_time_sync();
// Disarms it (the clock was set from a received message).
void cancel_time_sync();
// Starts the time client when SIGALRM has asked for it (called by the loop).
void run_time_sync_if_due();
