// Bytes to and from the modem's descriptor: whole writes, readiness waits on
// the platform clock, and the two reads of the AT channel.
#pragma once

#include <cstddef>

// Writes all `length` bytes (retrying short writes and interruptions); 0 or -1.
int write_all(int fd, const char* data, size_t length);
// Waits until fd is readable for at most timeout_seconds through the platform
// clock; the result of select().
int wait_fd_readable(int fd, double timeout_seconds);
// Control bytes other than CR and LF become blanks (n bytes of buf).
void blank_control_bytes(char* buf, int n);

// One read of what waits, without waiting: bytes read; 0 nothing; -1 a read
// error or a size below 2. The buffer is cleared and terminated.
int read_modem_buffer(int fd, char* buffer, int size);
// Waits up to timeout seconds for the line, pauses 1 second so that the rest of
// the answer arrives, then reads once: bytes read; 0 readable but nothing came;
// -1 read error or size below 2; -2 timeout; -3 interrupted more than 3 times;
// -4 other wait failure.
int read_from_modem(int fd, char* buffer, int size, int timeout_seconds);

// Whether the device behind fd has gone (hung up, failed, or no longer a
// descriptor): the line will not come back on this descriptor. `err` is the
// errno of the call that failed, or 0.
bool line_gone(int fd, int err);
