// The server's signal handlers. They only raise flags (and reap one child, and
// write one diagnostic line with write()); the event loop does the work.
#pragma once

#include <signal.h>

// Raised by SIGUSR1: the next pass saves the address book.
extern volatile sig_atomic_t save_flag;
// Raised by SIGCHLD: the next pass runs the child monitors.
extern volatile sig_atomic_t check_child_flag;
// Signal number of the last SIGCHLD (for the loop's log line).
extern volatile sig_atomic_t sigchld_signum;
// Raised by SIGTERM: the loop shuts the server down (exit status 1).
extern volatile sig_atomic_t shutdown_requested;
// Raised by SIGALRM: the loop starts the time client.
extern volatile sig_atomic_t time_sync_due;

// SIGUSR1, SIGUSR2, SIGTERM and SIGSEGV (start-up step 3).
void install_server_signal_handlers();
// SIGCHLD, installed once the first mdmlink runs.
void install_sigchld_handler();
