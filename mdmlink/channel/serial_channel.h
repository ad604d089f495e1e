// The serial port and the AT command channel: every byte to and from the modem.
#pragma once

#include <termios.h>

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

// The description of a serial port; the modem process fills only the device,
// so the defaults below give 115200 8N1 with RTS/CTS.
struct serial_settings {
  char device[52];
  int baud;
  int data_bits;
  int stop_bits;
  char flow_control[20];  // "RTS_CTS" or "NONE"
  char parity[24];        // "ODD", "EVEN", anything else: none
};

// The line settings a serial_settings record stands for (raw mode, receiver
// on, modem control lines ignored, reads return at once). `base` is what the
// port had; only the fields that matter are changed.
struct termios serial_line_settings(const serial_settings& settings, const struct termios& base);
// The terminal speed code for a baud rate (115200 for 0 and unknown rates).
speed_t serial_speed_code(int baud);

// Writes all `length` bytes (retrying short writes and interruptions); 0 or -1.
int write_all(int fd, const char* data, size_t length);
// Waits until fd is readable for at most timeout_seconds through the platform
// clock; the result of select().
int wait_fd_readable(int fd, double timeout_seconds);
