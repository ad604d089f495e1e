// smsctl cmd: one command to the server's command port, as the web interface sends it.
#include <cstdio>
#include <string>

#include "tools/smsctl/json.h"
#include "tools/smsctl/server_link.h"
#include "tools/smsctl/subcommand.h"

namespace {

constexpr const char* kHelp =
    "Usage: smsctl cmd [--json] [--timeout SECONDS] COMMAND TEXT...\n"
    "\n"
    "Sends one command to the server's command port 20205 as the web interface does\n"
    "(its length in decimal as one datagram, then the text; the words are joined by\n"
    "blanks) and prints the reply. When the reply is /var/run/RESPONSE_FILE, the\n"
    "file's content follows it. Everything after COMMAND is passed on as it stands.\n"
    "\n"
    "  smsctl cmd get-sms phone_book '0^|^'\n"
    "\n"
    "Exit status 1 when no reply came within the timeout.\n";

int run_cmd(smsctl::Invocation& call) {
  const auto& words = call.args.positional;
  // An empty command is a usage error, so nothing is sent.
  if (words.empty()) return call.usage_error("no command text given");
  // Word borders are lost here: the two words 'a b' and c become "a b c", the same as three words.
  const std::string text = smsctl::join(words);
  smsctl::ServerReply r = smsctl::server_command(text, call.context.timeout);
  // Only a missing reply gives status 1. A reply that reports an error is printed like the others,
  // with status 0. The reason goes to stderr, so with --json nothing is written to stdout.
  if (!r.answered) {
    std::fprintf(stderr, "smsctl cmd: %s\n", r.error.c_str());
    return 1;
  }
  if (call.context.json) {
    smsctl::JsonObject o;
    o.text("command", text).text("reply", r.reply);
    // The member is left out when the reply named no file, which tells that case from an empty
    // file.
    if (r.response_file) o.text("response", r.response);
    std::printf("%s\n", o.str().c_str());
    return 0;
  }
  std::printf("%s\n", r.reply.c_str());
  if (r.response_file) std::printf("%s\n", r.response.c_str());
  return 0;
}

const smsctl::Registration registration({"cmd", "send one command to the server's command port", kHelp, {},
                                          run_cmd, true});

}  // namespace
