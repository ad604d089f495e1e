// Shared by the address-book benchmarks: the sandbox root, the shared inputs,
// the groups, a load without its diagnostics.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/platform.h"
#include "msgcore/addressbook/addressbook.h"

namespace bench {

// A fresh SMSGW_ROOT for this run, in memory (/dev/shm) where there is one,
// so that the load's flush of sort_status costs what it costs on the
// appliance's RAM disk rather than a disk's noise; "" when none can be made.
inline std::string open_sandbox(const char* name) {
  std::string tmpl = std::string("/dev/shm/") + name + "-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {
    tmpl = std::string("/tmp/") + name + "-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) return "";
  }
  setenv("SMSGW_ROOT", tmpl.c_str(), 1);
  std::string error;
  return platform::init_from_env(&error) ? tmpl : "";
}

// The benchmarks' groups: contact i belongs to one or two of the 50 groups.
constexpr int kGroups = 50;
inline std::vector<int> groups_of(int i) {
  std::vector<int> g{i % kGroups};
  if (i % 3 == 0) g.push_back((i / 3 + 17) % kGroups);
  if (g.size() == 2 && g[0] == g[1]) g.pop_back();
  std::sort(g.begin(), g.end());
  return g;
}
inline std::string group_name(int g) { return "Group " + std::to_string(100 + g); }

// The benchmark inputs beside the project: bench/ -> the project -> ../shared/perf-data.
inline std::filesystem::path default_data_dir() {
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "shared" / "perf-data";
}

// The load writes plain diagnostics to standard error; keep them off the figures.
inline void load_quietly() {
  std::fflush(stderr);
  int saved = dup(2);
  std::FILE* null = std::freopen("/dev/null", "w", stderr);
  (void)null;
  addrbook_load();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
}

}  // namespace bench
