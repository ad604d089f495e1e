/*
 * Picks the table entry named by the first positional word and checks the call against it before
 * running it. The name is checked first, then the options, then the argument count; the first
 * mismatch returns what call.usage_error gives, otherwise the action's own result is returned.
 */
#include "tools/smsctl/actions.h"

#include <algorithm>
#include <cstring>

namespace smsctl {
namespace {

// Options accepted for every action, so that the tables need not list them.
bool common_option(const std::string& name) { return name == "--help" || name == "--json" || name == "--timeout"; }

std::string action_names(const std::vector<Action>& actions) {
  std::string names;
  for (const Action& a : actions) names += (names.empty() ? "" : ", ") + std::string(a.name);
  return names;
}

}  // namespace

int run_action(Invocation& call, const std::vector<Action>& actions) {
  const auto& words = call.args.positional;
  if (words.empty()) return call.usage_error("no action given (" + action_names(actions) + ")");
  auto found = std::find_if(actions.begin(), actions.end(), [&](const Action& a) { return words[0] == a.name; });
  if (found == actions.end())
    return call.usage_error("unknown action '" + words[0] + "' (" + action_names(actions) + ")");
  const std::string action = words[0];
  for (const auto& option : call.args.options) {
    if (common_option(option.first)) continue;
    bool taken = std::any_of(found->takes.begin(), found->takes.end(),
                             [&](const char* o) { return option.first == o; });
    if (!taken) return call.usage_error("option '" + option.first + "' does not apply to '" + action + "'");
  }
  std::vector<std::string> args(words.begin() + 1, words.end());
  if (args.size() < found->min_args) return call.usage_error("'" + action + "' needs " + found->arguments);
  // The action's name is already removed, so with a limit of 1 the first surplus argument is
  // args[1].
  if (found->max_args != kMany && args.size() > found->max_args)
    return call.usage_error("unexpected argument '" + args[found->max_args] + "'");
  return found->run(call, args);
}

}  // namespace smsctl
