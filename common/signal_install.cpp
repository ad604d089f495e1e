/*
 * Turns a signal number, a handler and flags into one sigaction call that replaces the signal's
 * current action.
 */
#include "common/signal_install.h"

#include <signal.h>

#include <cstring>

void install_signal_handler(int signo, void (*handler)(int), int flags) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signo, &action, nullptr);
}
