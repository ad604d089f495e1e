// Configuration files: after a key=value line is written into any file, the
// reader finds exactly that value for the key.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/cli_common_api.h"
#include "common/logging.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* kFile = "/var/config/fuzz.conf";


}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::use_private_root();
  return 0;
}

// Input: key "\n" value "\n" the file's earlier content.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t first = input.find('\n');
  if (first == std::string::npos) return 0;
  size_t second = input.find('\n', first + 1);
  if (second == std::string::npos) return 0;
  std::string key = input.substr(0, first);
  std::string value = input.substr(first + 1, second - first - 1);
  if (key.empty() || key.find('\0') != std::string::npos || key.find('=') != std::string::npos ||
      value.find('\0') != std::string::npos) {
    return 0;
  }
  fuzz::write_file(kFile, input.substr(second + 1));
  if (cli_write_key_value(kFile, key.c_str(), value.c_str()) != 1) return 0;
  char read[256];
  std::memset(read, 0, sizeof read);
  FUZZ_CHECK(read_config_value(kFile, key.c_str(), read) == 1);
  FUZZ_CHECK(value == read);
  return 0;
}
