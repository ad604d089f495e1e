// Ending earlier or running outside programs. On the appliance only processes
// that run the appliance's own program file (/bin/mdmlink, /bin/msntp,
// /bin/http-client, as /proc/<pid>/exe shows) are signalled, never a program
// of the same name elsewhere on the machine; in a sandbox root only a process
// that this root's own pid table or pid file names (or, for the time client,
// one running this root's program) is signalled, after checking that it runs
// the expected program.
#pragma once

#include <sys/types.h>

#include <string>

// True when the process runs the program at this logical path (started under
// that name from its file, or as the script an interpreter runs) and, in a
// sandbox, belongs to this root (its SMSGW_ROOT).
bool process_runs_program(pid_t pid, const char* logical_program);

constexpr const char* kTimeClientProgram = "/bin/msntp";

// True when /proc/<pid>/exe is this program file (links resolved), or was it
// before the file was replaced or removed.
bool runs_program_file(pid_t pid, const std::string& file);
// Sends sig to every other process that runs this program file; how many.
int signal_processes_of_program_file(const std::string& file, int sig);

// "killall -9 mdmlink msntp": on the appliance every process of /bin/mdmlink and
// /bin/msntp; in a sandbox the mdmlink of the pid table and the time client.
void kill_earlier_mdmlink_and_time_client();
// "killall -TERM http-client": on the appliance every process of
// /bin/http-client; in a sandbox the http-client of /var/run/httpclient_pid.
void stop_http_client_by_name();
// Sends sig to pid when, in a sandbox, it runs the given logical program;
// on the appliance without a check. True when the signal was sent.
bool signal_checked(pid_t pid, int sig, const char* logical_program);
