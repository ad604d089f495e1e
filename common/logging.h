// The leveled logger, the message logs and the configuration-value readers
// shared by both programs.
#pragma once

#include <cstddef>

// Formats like printf and logs when `level` is not above the current level
// (re-read from /var/config/general_conf at most once a minute). Each line goes
// to the system log at priority debug and to standard error, with a timestamp.
// Returns the length of the formatted message, or 0 when the level filters the
// call out (then nothing is formatted at all).
int log_printf(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// True when a line of this level would be written now (the level is
// refreshed first, as log_printf does): for the few lines written without
// log_printf that are only worth their cost at a given level.
bool log_level_enabled(int level);

// A formatted line straight to the system log (and its mirror), unfiltered by
// the level: the few lines that do not go through log_printf.
void syslog_printf(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The device path that livelog prints as "tty[%s]" (mdmlink sets it at start-up).
void livelog_set_device(const char* device);
// One line of the modem conversation; direction is "SEND" or "RECV".
void livelog(const char* text, const char* direction);
// The outcome of one message for one number: ("SENT TO", "sentlog"),
// ("FAILED TO", "faillog") or ("RECV FROM", "recvlog"). With "RECV FROM" the
// text is cut at its first "OK", in the caller's buffer.
void sms_log(const char* number, const char* direction, const char* log_name, char* text);

// key=value reader: 1 found (value copied, at most 255 characters), -1 not found.
int read_config_value(const char* path, const char* key, char* value);
// Token reader: 0 found, -1 bad argument, -2 file not opened, -3 no line.
int read_config_field(const char* path, const char* key, char* value, int size);

// Test hooks.
void logger_reset_for_tests();      // level 3, refresh time 0
int logger_current_level();
