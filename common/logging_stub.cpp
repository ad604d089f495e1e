// Placeholder until the module is built; replaced by its real implementation.
#include "common/logging.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

// Zero is also the answer for a call its level filters out; the format and its arguments are never
// looked at.
int log_printf(int, const char*, ...) { return 0; }
void livelog_set_device(const char* device) {  }
void livelog(const char* text, const char* direction) {  }
void sms_log(const char* number, const char* direction, const char* log_name, char* text) {  }
// -1 is the "not found" answer; value keeps what the caller put there.
int read_config_value(const char* path, const char* key, char* value) { return -1; }
int read_config_field(const char* path, const char* key, char* value, int size) { return -1; }
void logger_reset_for_tests() {  }
int logger_current_level() { return -1; }
