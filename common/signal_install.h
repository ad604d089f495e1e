// Installation of a signal handler: the one place that fills a sigaction.
#pragma once

// Installs handler for signo with an empty mask and the given flags
// (SA_RESTART, SA_RESETHAND or 0: no restart, so that waits see the signal).
void install_signal_handler(int signo, void (*handler)(int), int flags);
