// Placeholder until the module is built; replaced by its real implementation.
#include "common/cli_common_api.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

int cli_write_key_value(const char* path, const char* key, const char* value) { return -1; }
