// Placeholder until the module is built; replaced by its real implementation.
#include "mdmlink/server_channel.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

int start_unix_domain(const char* path) { return -1; }
int msgcore_open_commfd() { return -1; }
int msgcore_send_message(const char* text) { return -1; }
void msgcore_process_cmds() {  }
int request_pending_jobs() { return -1; }
void send_time_setting_sms() {  }
void read_international_dialing() {  }
void normalise_number(char* number) {  }
int number_within_dialing_limit(char* number) { return -1; }
int has_digit(const char* text) { return -1; }
