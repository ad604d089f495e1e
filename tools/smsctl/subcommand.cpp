/*
 * Holds the sub-commands that the Registration objects add while the program's statics are set up,
 * and finds them by name or lists them sorted. Callers get pointers into the registry, which stay
 * good because nothing is ever removed.
 */
#include "tools/smsctl/subcommand.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>

namespace smsctl {
namespace {

// A deque keeps the addresses of earlier entries while others are added.
std::deque<Subcommand>& registry() {
  // Made on first use, since a Registration in another file may run before this file's own
  // statics.
  static std::deque<Subcommand> r;
  return r;
}

}  // namespace

Registration::Registration(const Subcommand& command) {
  registry().push_back(command);
}

std::vector<const Subcommand*> subcommands() {
  std::vector<const Subcommand*> all;
  for (const Subcommand& c : registry()) all.push_back(&c);
  std::sort(all.begin(), all.end(),
            [](const Subcommand* a, const Subcommand* b) { return std::strcmp(a->name, b->name) < 0; });
  return all;
}

const Subcommand* find_subcommand(const std::string& name) {
  for (const Subcommand& c : registry())
    if (name == c.name) return &c;
  return nullptr;
}

int Invocation::usage_error(const std::string& what) const {
  std::fprintf(stderr, "smsctl %s: %s\nTry 'smsctl %s --help'.\n", command.name, what.c_str(), command.name);
  return 2;
}

}  // namespace smsctl
