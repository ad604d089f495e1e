// smsctl: the command-line client of the gateway. This file reads the common
// options and hands the rest to the sub-command (subcommand.h), each of which
// lives in a file of its own.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/program_args.h"
#include "tools/smsctl/subcommand.h"

namespace {

using smsctl::Subcommand;

constexpr double kMaxTimeout = 3600;
const program_args::Program kProgram = {"smsctl", "", "", 0};

// These are added to each sub-command's own options in run, which is why they also work after the
// command. nullptr marks an option without a value.
const std::vector<smsctl::OptionSpec> kCommonOptions = {
    {"--help", nullptr}, {"--json", nullptr}, {"--timeout", "SECONDS"}};

std::string overview() {
  std::string text =
      "Usage: smsctl [--timeout SECONDS] [--json] COMMAND [ARGUMENTS]\n"
      "       smsctl COMMAND --help\n"
      "       smsctl --help | --version\n"
      "\n"
      "The command-line client of the SMS gateway: asks the running gateway for its\n"
      "state, talks to the server's command port 20205 as the web interface does,\n"
      "writes send requests, and drives the sandbox's modem simulator.\n"
      "\n"
      "Commands:\n";
  // The list comes from the registered sub-commands, so a new one appears here without a change to
  // this text.
  for (const Subcommand* c : smsctl::subcommands()) {
    char line[160];
    std::snprintf(line, sizeof line, "  %-14s %s\n", c->name, c->summary);
    text += line;
  }
  text +=
      "\n"
      "Common options (before or after COMMAND):\n"
      "  --timeout SECONDS  real seconds to wait for an answer (default 10)\n"
      "  --json             machine-readable output (one JSON value)\n"
      "  --help             this text, or the help of COMMAND\n"
      "\n"
      "Exit status: 0 done, 1 the gateway refused or did not answer, 2 usage error.\n"
      "\n";
  return text + program_args::sandbox_help();
}

int usage_error(const std::string& what) {
  std::fprintf(stderr, "smsctl: %s\nTry 'smsctl --help'.\n", what.c_str());
  return 2;
}

// "--help" among the words a sub-command reads as options.
bool asks_for_help(const Subcommand& c, const std::vector<std::string>& words) {
  for (const std::string& w : words) {
    // Words after "--" are arguments, so a "--help" there is not a request for help.
    if (w == "--") return false;
    if (w == "--help") return true;
    // For a command that reads options only up to its first argument, that argument ends the
    // search. A lone "-" counts as an argument.
    if (c.options_first && (w.size() < 2 || w[0] != '-')) return false;
  }
  return false;
}

// The common options given before the command.
struct Leading {
  std::vector<std::string> options;  // as words, handed to the sub-command's parse
  size_t next = 1;                   // index of the command
};

// Returns -1 when a command was found, with next at its index; any other result is the exit
// status, and the output has been printed already.
int read_leading(int argc, char** argv, Leading* out) {
  for (; out->next < static_cast<size_t>(argc); ++out->next) {
    std::string w = argv[out->next];
    if (w == "--help") {
      std::fputs(overview().c_str(), stdout);
      return 0;
    }
    if (w == "--version") {
      std::printf("%s\n", program_args::version_text(kProgram).c_str());
      return 0;
    }
    // The words are only collected here. The timeout's value is judged later in run, together with
    // options given after the command.
    if (w == "--json" || w.rfind("--timeout=", 0) == 0) {
      out->options.push_back(w);
    } else if (w == "--timeout") {
      if (out->next + 1 >= static_cast<size_t>(argc)) return usage_error("option '--timeout' needs a value SECONDS");
      out->options.push_back(w);
      // Steps over the value as well: in "--timeout 5 inbox" next goes from 1 to 2 here, and the
      // loop then moves it on to 3, the command.
      out->options.push_back(argv[++out->next]);
    } else if (w.size() > 1 && w[0] == '-') {
      return usage_error("unknown option '" + w + "'");
    } else {
      return -1;
    }
  }
  return usage_error("no command given");
}

// Joins both places where common options may stand, parses them against one list and runs the
// command. The invocation exists before parsing so that errors can be reported through it.
int run(const Subcommand& command, const std::vector<std::string>& leading, const std::vector<std::string>& words) {
  std::vector<smsctl::OptionSpec> specs = command.options;
  specs.insert(specs.end(), kCommonOptions.begin(), kCommonOptions.end());
  smsctl::Invocation call{command, {}, {}};
  std::string error;
  std::vector<std::string> all = leading;
  // The leading options come first; a sub-command that reads options only up
  // to its first argument still sees its own.
  all.insert(all.end(), words.begin(), words.end());
  if (!smsctl::parse_args(all, specs, command.options_first, &call.args, &error)) return call.usage_error(error);
  call.context.json = call.args.has("--json");
  if (call.args.has("--timeout")) {
    // The text is checked before std::stod sees it, because that function throws on text that is
    // not a number.
    std::string why = smsctl::check_seconds(call.args.get("--timeout"), kMaxTimeout);
    if (!why.empty()) return call.usage_error("--timeout: " + why);
    call.context.timeout = std::stod(call.args.get("--timeout"));
    call.context.timeout_given = true;
  }
  // Comes after the argument checks, so a usage error found here is reported without setting up
  // the platform, and before the command, which may use its paths.
  platform::init_or_exit("smsctl");
  return command.run(call);
}

}  // namespace

int main(int argc, char** argv) {
  Leading leading;
  int settled = read_leading(argc, argv, &leading);
  if (settled >= 0) return settled;
  // A negative result from read_leading means that next is below argc, so this element exists.
  std::string name = argv[leading.next];
  std::vector<std::string> words(argv + leading.next + 1, argv + argc);
  // "smsctl help csv" is turned into "smsctl csv --help", and any words after the name are
  // dropped. The name is still looked up below, so help for an unknown command ends with status 2.
  if (name == "help") {
    if (words.empty()) {
      std::fputs(overview().c_str(), stdout);
      return 0;
    }
    name = words[0];
    words = {"--help"};
  }
  const Subcommand* command = smsctl::find_subcommand(name);
  if (command == nullptr) return usage_error("unknown command '" + name + "'");
  // Help is settled before the options are parsed, so it is shown even when other words on the
  // line would be a usage error.
  if (asks_for_help(*command, words)) {
    std::fputs(command->help, stdout);
    return 0;
  }
  return run(*command, leading.options, words);
}
