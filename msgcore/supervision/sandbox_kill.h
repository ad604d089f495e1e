// Ending earlier or running outside programs. On the appliance these are the
// fixed "killall" commands; in a sandbox root only a process that this root's
// own pid table or pid file names (or, for the time client, one running this
// root's program) is signalled, after checking that it runs the expected program.
#pragma once

#include <sys/types.h>

#include <string>

// True when the process runs the program at this logical path (started under
// that name from its file, or as the script an interpreter runs) and, in a
// sandbox, belongs to this root (its SMSGW_ROOT).
bool process_runs_program(pid_t pid, const char* logical_program);

// "killall -9 mdmlink msntp": the mdmlink of the pid table and the time client.
void kill_earlier_mdmlink_and_time_client();
// "killall -TERM http-client": the http-client of /var/run/httpclient_pid.
void stop_http_client_by_name();
// Sends sig to pid when, in a sandbox, it runs the given logical program;
// on the appliance without a check. True when the signal was sent.
bool signal_checked(pid_t pid, int sig, const char* logical_program);
