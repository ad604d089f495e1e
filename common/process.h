// Process and pid-file helpers.
#pragma once

#include <sys/types.h>

#include <vector>

int start_process(const char* path);
int get_process_state_bypid(pid_t pid);
int get_process_state_bypidfile(const char* pidfile);
int get_process_state_byname(const char* name, pid_t* pid);
int pidfile_get_pid(const char* path);
int pidfile_set_pid(const char* path, int pid);
// The ids of every process in the process table (/proc), in increasing order.
std::vector<int> all_pids();
