// The serial port and the AT command channel: every byte to and from the modem.
#pragma once

#include <cstddef>

int getserialfd();
int at_command_write(int fd, const char* command);
int write_bytes_to_modem(int fd, const char* data, int length);
void issue_command_to_modem(const char* command);
int read_modem_buffer(int fd, char* buffer, int size);
int read_from_modem(int fd, char* buffer, int size, int timeout_seconds);
int wait_for_response(int fd, char* buffer, int size, const char* pattern, int timeout_seconds);
int modem_wait_for_expected_response(int fd, char* result, int result_size, const char* pattern,
                                     int timeout_seconds, int event_flag);
int issue_command_and_wait_for_OK(int fd, const char* command);
int issue_command_and_return_OK_response(int fd, const char* command, char* buffer, int size);
void check_response_for_events(const char* text);
int classify_send_response(const char* text);
void wait_before_retry(int maxtime, int mintime);
void wait_for_any_CMT(int seconds);
// Control bytes other than CR and LF become blanks (n bytes of buf).
void blank_control_bytes(char* buf, int n);
