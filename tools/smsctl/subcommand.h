// The sub-commands of smsctl. Each lives in a file of its own and registers
// itself there; main.cpp knows none of them by name.
//
// Adding one ("smsctl contacts ..."): a new contacts.cpp (CMake takes every
// file of this directory) with
//   int run_contacts(smsctl::Invocation& call) { ... }
//   const smsctl::Registration registration({"contacts", "the phone book", kHelp,
//                                            {{"--name", "NAME"}, ...}, run_contacts});
// kHelp begins with its "Usage:" line; the options are those of args.h. The
// common options (--help, --json, --timeout) are taken by every sub-command.
#pragma once

#include <string>
#include <vector>

#include "tools/smsctl/args.h"

namespace smsctl {

// Settings that apply to every sub-command.
struct Context {
  double timeout = 10;         // real seconds to wait for an answer
  bool timeout_given = false;  // --timeout was given (a sub-command may have its own default)
  bool json = false;           // machine-readable output
};

struct Subcommand;

// One run of a sub-command: its parsed arguments and the common settings.
struct Invocation {
  const Subcommand& command;
  ParsedArgs args;
  Context context;
  // Reports a usage error naming what is wrong; returns exit status 2.
  int usage_error(const std::string& what) const;
};

struct Subcommand {
  const char* name;     // "status"
  const char* summary;  // one line for "smsctl --help"
  const char* help;     // "Usage: smsctl status [--json]\n\n..."
  std::vector<OptionSpec> options;
  int (*run)(Invocation& call);
  // Options are read only before the first other argument, so that what
  // follows is passed on untouched ("smsctl cmd get-sms -x").
  bool options_first = false;
};

struct Registration {
  explicit Registration(const Subcommand& command);
};

// Every registered sub-command, in the order of their names.
std::vector<const Subcommand*> subcommands();
const Subcommand* find_subcommand(const std::string& name);

}  // namespace smsctl
