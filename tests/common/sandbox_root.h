// A fresh sandbox root for unit tests of the common runtime: SMSGW_ROOT points
// at a new directory under /tmp for the life of the object, the platform layer
// is re-read, and the root is removed afterwards (kept when SMSGW_KEEP=1).
#pragma once

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/logging.h"
#include "common/platform.h"

namespace testroot {

// Has the signature nftw asks for. A result other than 0 stops the walk.
inline int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  return ::remove(path);
}

inline void remove_tree(const std::string& dir) {
  // FTW_DEPTH visits the contents before their directory, which must be empty to be removed.
  // FTW_PHYS removes symbolic links themselves and does not follow them out of the root.
  if (!dir.empty()) ::nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// Does not create parent directories; they must exist already.
inline void write_real(const std::string& real, const std::string& content) {
  std::ofstream out(real, std::ios::binary | std::ios::trunc);
  out << content;
}

// A missing file reads as an empty string; use exists() to tell the two apart.
inline std::string read_real(const std::string& real) {
  std::ifstream in(real, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class SandboxRoot {
 public:
  // time_scale 0: SMSGW_TIME_SCALE left unset.
  explicit SandboxRoot(double time_scale = 0) {
    // Must be a writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/smsgw-common-XXXXXX";
    char* dir = ::mkdtemp(tmpl);
    EXPECT_NE(dir, nullptr);
    root_ = dir != nullptr ? dir : "";
    ::setenv("SMSGW_ROOT", root_.c_str(), 1);
    ::setenv("SMSGW_PORT_OFFSET", std::to_string(1000 + ::getpid() % 20000).c_str(), 1);
    ::setenv("SMSGW_IPC_KEY_OFFSET", std::to_string(100000 + ::getpid() % 300000).c_str(), 1);
    if (time_scale > 0) {
      ::setenv("SMSGW_TIME_SCALE", std::to_string(time_scale).c_str(), 1);
    } else {
      ::unsetenv("SMSGW_TIME_SCALE");
    }
    std::string error;
    EXPECT_TRUE(platform::init_from_env(&error)) << error;
    // Has to follow init_from_env: mkdir_p maps logical paths, and without the new root it would
    // work on other directories.
    for (const char* d : {"/var/config", "/var/run", "/var/log", "/tmp", "/bin"}) {
      platform::mkdir_p(d);
    }
    logger_reset_for_tests();
  }

  ~SandboxRoot() {
    // A test's local fake clock may already be destroyed by now, so the platform layer must stop
    // pointing to it.
    platform::set_clock(nullptr);
    platform::clear_stop();
    logger_reset_for_tests();
    for (const char* v : {"SMSGW_ROOT", "SMSGW_PORT_OFFSET", "SMSGW_IPC_KEY_OFFSET",
                          "SMSGW_TIME_SCALE"}) {
      ::unsetenv(v);
    }
    std::string error;
    platform::init_from_env(&error);
    const char* keep = std::getenv("SMSGW_KEEP");
    if (keep == nullptr || std::string(keep) != "1") remove_tree(root_);
  }

  // A copy would remove the same directory a second time.
  SandboxRoot(const SandboxRoot&) = delete;
  SandboxRoot& operator=(const SandboxRoot&) = delete;

  const std::string& root() const { return root_; }
  // Plain joining, so the logical path must start with a slash.
  std::string path(const std::string& logical) const { return root_ + logical; }
  void write(const std::string& logical, const std::string& content) const {
    write_real(path(logical), content);
  }
  std::string read(const std::string& logical) const { return read_real(path(logical)); }
  bool exists(const std::string& logical) const {
    struct stat st;
    // lstat also counts a symbolic link whose target is missing.
    return ::lstat(path(logical).c_str(), &st) == 0;
  }
  std::string syslog() const { return read("/var/log/messages"); }

 private:
  std::string root_;
};

}  // namespace testroot
