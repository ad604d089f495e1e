// The command line of the two programs before they start: --help and --version
// answer on standard output and touch nothing else (no file, segment, socket,
// process or log line); an unknown option is a usage error.
#pragma once

#include <string>

namespace program_args {

struct Program {
  const char* name;     // "mdmlink"
  const char* usage;    // the "Usage:" line, without its newline
  const char* about;    // what the program is and its arguments, ending in a newline
  int max_positional;   // arguments it takes besides the options; -1: any number
};

// The exit status when the command line is settled before the program starts:
// 0 after --help or --version, 2 after a usage error (printed on standard
// error). -1: the program runs. "--" ends the options.
int check(int argc, char** argv, const Program& program);

// The help text: the usage line, what the program is, the sandbox variables.
std::string help_text(const Program& program);

// The lines that explain the sandbox variables, ending in a newline.
const char* sandbox_help();

// "<name> <version>".
std::string version_text(const Program& program);

}  // namespace program_args
