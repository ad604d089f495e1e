// The `sevenbit-charset` setting: which 7-bit code the conversions use.
#include "common/encoding.h"
#include "common/logging.h"

SevenBitCode read_sevenbit_charset() {
  char value[256] = "";
  if (read_config_value("/var/config/api.conf", "sevenbit-charset", value) != 1) return SevenBitCode::pccp437;
  return sevenbit_code_from_setting(value);
}
