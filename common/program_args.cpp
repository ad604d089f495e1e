/*
 * Scans the arguments from left to right and stops at the first one that settles the outcome, so
 * --help ahead of a bad option gives 0 and behind it gives 2. The help and version texts are built
 * as strings and printed by check, while refusals go through usage_error, which supplies the
 * status 2.
 */
#include "common/program_args.h"

#include <cstdio>
#include <cstring>

#ifndef SMSGW_VERSION
// Fallback for a build that does not define SMSGW_VERSION as a string.
#define SMSGW_VERSION "unknown"
#endif

namespace program_args {
namespace {

constexpr const char* kSandboxHelp =
    "Sandbox variables (for a development machine, CI or tests; unset on the appliance):\n"
    "  SMSGW_ROOT            absolute directory: every absolute path (/var/..., /dev/ttyS0,\n"
    "                        /bin/...) is taken below it, and nothing outside it is changed\n"
    "  SMSGW_PORT_OFFSET     added to every UDP port; every port must stay in 1-65535\n"
    "  SMSGW_IPC_KEY_OFFSET  added to the shared-memory keys 99 and 12; every key must stay\n"
    "                        in 1-2147483647\n"
    "  SMSGW_TIME_SCALE      every pause, wait and period runs this many times faster (>= 1)\n"
    "Without SMSGW_ROOT the program works on this machine's own /var, /dev, ports and\n"
    "processes, as on the appliance.\n";

int usage_error(const Program& program, const std::string& what) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.name, what.c_str(), program.name);
  return 2;
}

}  // namespace

const char* sandbox_help() { return kSandboxHelp; }

std::string help_text(const Program& program) {
  return std::string(program.usage) + "\n\n" + program.about + "\n" + kSandboxHelp;
}

std::string version_text(const Program& program) {
  return std::string(program.name) + " " + SMSGW_VERSION;
}

int check(int argc, char** argv, const Program& program) {
  // Counts only when max_positional is 0 or more, because a limit of -1 ends the test before the
  // increment. With a limit of 1, the second argument raises it to 2 and is refused.
  int positional = 0;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (options && std::strcmp(arg, "--") == 0) {
      options = false;
    } else if (options && std::strcmp(arg, "--help") == 0) {
      std::fputs(help_text(program).c_str(), stdout);
      return 0;
    } else if (options && std::strcmp(arg, "--version") == 0) {
      std::printf("%s\n", version_text(program).c_str());
      return 0;
    } else if (options && arg[0] == '-') {
      // A lone "-" is refused here too; after "--" it counts as a positional argument.
      return usage_error(program, std::string("unknown option '") + arg + "'");
    } else if (program.max_positional >= 0 && ++positional > program.max_positional) {
      return usage_error(program, program.max_positional == 0
                                      ? std::string("takes no arguments, not '") + arg + "'"
                                      : std::string("unexpected argument '") + arg + "'");
    }
  }
  return -1;
}

}  // namespace program_args
