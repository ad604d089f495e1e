// Placeholder until the module is built; replaced by its real implementation.
#include "common/process.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

int start_process(const char* path) { return -1; }
int get_process_state_bypid(pid_t pid) { return -1; }
int get_process_state_bypidfile(const char* pidfile) { return -1; }
int get_process_state_byname(const char* name, pid_t* pid) { return -1; }
int pidfile_get_pid(const char* path) { return -1; }
int pidfile_set_pid(const char* path, int pid) { return -1; }
