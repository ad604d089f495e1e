// Start-up, main loop and signal handling of the modem process.
#pragma once

#include <time.h>

// The program: start-up sequence, then the main loop (returns only at start-up
// failures, with the exit status).
int mdmlink_main(int argc, char** argv);

// Writes this process's 20-byte record at offset 0 of /var/run/mdmlink_pid_file.
void write_pid_file(const char* device);
// Attaches hp_jobexist read-only: 0, -1 when the segment does not exist, -2
// when it cannot be attached.
int attach_sharedmemory();

// Installs the handlers of SIGTERM, SIGSEGV and SIGUSR1, preformatting the
// lines the fatal ones write (formatting is not safe inside a handler).
void install_signal_handlers();
void sig_term(int signo);
void sig_segv(int signo);

// One turn of the main loop (waits at most one second).
void mdmlink_loop_turn();

// Timer tests on whole seconds; a negative difference never passes.
bool sweep_due(time_t now, time_t last_sweep);      // more than 1200 seconds
int stats_period_minutes(time_t now, time_t last);  // whole minutes, 0 when negative
