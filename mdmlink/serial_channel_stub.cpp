// Placeholder until the module is built; replaced by its real implementation.
#include "mdmlink/serial_channel.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

// No port is opened; -1 can never be a valid descriptor, so a caller can test for it.
int getserialfd() { return -1; }
int at_command_write(int fd, const char* command) { return -1; }
int write_bytes_to_modem(int fd, const char* data, int length) { return -1; }
void issue_command_to_modem(const char* command) {  }
int read_modem_buffer(int fd, char* buffer, int size) { return -1; }
// Comes back at once with -1, whatever the timeout, and writes nothing to buffer, not even a
// terminating zero: after -1 its content is only what the caller put there.
int read_from_modem(int fd, char* buffer, int size, int timeout_seconds) { return -1; }
int wait_for_response(int fd, char* buffer, int size, const char* pattern, int timeout_seconds) { return -1; }
int modem_wait_for_expected_response(int fd, char* result, int result_size, const char* pattern, int timeout_seconds, int event_flag) { return -1; }
int issue_command_and_wait_for_OK(int fd, const char* command) { return -1; }
int issue_command_and_return_OK_response(int fd, const char* command, char* buffer, int size) { return -1; }
void check_response_for_events(const char* text) {  }
// -1 for any text, null included, since text is not read.
int classify_send_response(const char* text) { return -1; }
void wait_before_retry(int maxtime, int mintime) {  }
void wait_for_any_CMT(int seconds) {  }
void blank_control_bytes(char* buf, int n) {  }
