// Helpers shared by the fuzz targets.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform.h"

namespace fuzz {

// Points the platform layer at a fresh sandbox root of this process, so that
// a target that writes files never touches the machine's own.
inline void use_private_root() {
  static std::string root;
  if (!root.empty()) return;
  // In memory where there is one: the address book's save syncs its files.
  char tmpl[] = "/dev/shm/smsgw-fuzz-XXXXXX";
  char fallback[] = "/tmp/smsgw-fuzz-XXXXXX";
  char* made = mkdtemp(tmpl);
  if (made == nullptr) made = mkdtemp(fallback);
  if (made == nullptr) std::abort();
  root = made;
  setenv("SMSGW_ROOT", root.c_str(), 1);
  // Ports 24050 up: an offset that no test sandbox takes (theirs are whole
  // hundreds), so a datagram a command sends reaches nobody's program.
  setenv("SMSGW_PORT_OFFSET", "24050", 0);
  setenv("SMSGW_IPC_KEY_OFFSET", std::to_string(900000 + getpid()).c_str(), 0);
  // The handlers' pauses (a 2-second wait for the http-client) cost little.
  setenv("SMSGW_TIME_SCALE", "10000", 0);
  static const pid_t owner = getpid();  // not a forked child that fails its exec
  std::atexit([] {
    if (getpid() == owner) std::filesystem::remove_all(root);
  });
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

// Writes the whole content to a logical path (a finding when it cannot).
inline void write_file(const char* path, std::string_view content) {
  FILE* f = platform::fopen(path, "w");
  FUZZ_CHECK(f != nullptr);
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}

// The pieces of an input, each ended by the separator (the last by the end).
inline std::vector<std::string> pieces(std::string_view input, char separator) {
  std::vector<std::string> out;
  for (size_t at = 0; at <= input.size();) {
    size_t end = input.find(separator, at);
    if (end == std::string_view::npos) end = input.size();
    out.emplace_back(input.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

}  // namespace fuzz
