// Sub-commands with actions ("smsctl contacts list", "smsctl groups add"):
// the first argument names the action, the options a given action takes are
// checked, and the rest of the arguments are the action's own.
#pragma once

#include <string>
#include <vector>

#include "tools/smsctl/subcommand.h"

namespace smsctl {

struct Action {
  const char* name;                // "list"
  const char* arguments;           // "NAME NUMBER", for the usage error
  std::vector<const char*> takes;  // the sub-command's options this action takes
  int (*run)(Invocation& call, const std::vector<std::string>& args);
  size_t min_args = 0;             // arguments after the action's name
  size_t max_args = 0;             // kMany: no limit
};

constexpr size_t kMany = static_cast<size_t>(-1);

// Runs the action the first argument names; a usage error (exit 2) for a
// missing or unknown action, an option the action does not take, or too few
// or too many arguments.
int run_action(Invocation& call, const std::vector<Action>& actions);

}  // namespace smsctl
