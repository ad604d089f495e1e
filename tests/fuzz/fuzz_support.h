// Helpers shared by the fuzz targets.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/platform.h"

namespace fuzz {

// Points the platform layer at a fresh sandbox root of this process, so that
// a target that writes files never touches the machine's own.
inline void use_private_root() {
  static std::string root;
  if (!root.empty()) return;
  char tmpl[] = "/tmp/smsgw-fuzz-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) std::abort();
  root = tmpl;
  setenv("SMSGW_ROOT", root.c_str(), 1);
  std::string error;
  if (!platform::init_from_env(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  platform::mkdir_p("/var/config");
  platform::mkdir_p("/var/run");
  // Quiet: the targets check results, not log lines.
  if (FILE* f = platform::fopen("/var/config/general_conf", "w")) {
    std::fputs("log_level=0\n", f);
    std::fclose(f);
  }
}

// Aborts (a finding) when a property of the code under test does not hold.
#define FUZZ_CHECK(cond)                                                        \
  do {                                                                          \
    if (!(cond)) {                                                              \
      std::fprintf(stderr, "property failed: %s (%s:%d)\n", #cond, __FILE__, \
                   __LINE__);                                                   \
      std::abort();                                                             \
    }                                                                           \
  } while (0)

}  // namespace fuzz
