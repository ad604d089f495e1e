#include "msgcore/commands/config_value.h"

#include "common/cli_common_api.h"

// The writer reports success as 1; any other result becomes -1 here.
int set_config_value(const char* path, const char* key, const char* value) {
  return write_key_value_file(path, key, value, "/tmp/msgcore-write-XXXXXX", "Parse_Cgi",
                              "set_config_value") == 1
             ? 0
             : -1;
}
