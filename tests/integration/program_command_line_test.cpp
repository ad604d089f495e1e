// The two programs run by hand: invalid sandbox settings are refused with a
// reason before anything is touched.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

std::string program_path(const std::string& program) {
  return harness::build_dir() + "/" + program + "/" + program;
}

TEST(ProgramCommandLine, InvalidSandboxSettingsEndTheProgramWithAReason) {
  harness::Sandbox box;
  struct Case {
    const char* variable;
    const char* value;
  } cases[] = {
      {"SMSGW_ROOT", "not/absolute"},
      {"SMSGW_PORT_OFFSET", "many"},
      {"SMSGW_IPC_KEY_OFFSET", "1x"},
      {"SMSGW_TIME_SCALE", "0.25"},
  };
  for (const char* program : {"mdmlink", "msgcore"}) {
    std::string path = program_path(program);
    ASSERT_EQ(::access(path.c_str(), X_OK), 0) << path << " is not built";
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(program) + " " + c.variable + "=" + c.value);
      // Everything else points at the sandbox, so that a program that wrongly
      // started would still not touch the machine.
      std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
      for (const std::string& e : box.env()) {
        env.push_back(e.rfind(std::string(c.variable) + "=", 0) == 0 ? std::string(c.variable) + "=" + c.value
                                                                      : e);
      }
      std::vector<std::string> argv = {path};
      if (std::string(program) == "mdmlink") argv.push_back("/dev/ttyS0");
      harness::Captured r = harness::run_captured(argv, env, 10);
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find(c.variable), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(program), std::string::npos) << r.err;
    }
  }
}

}  // namespace
