// smsctl sim: one request to the modem simulator's control socket.
#include <cstdio>
#include <string>

#include "tools/smsctl/json.h"
#include "tools/smsctl/server_link.h"
#include "tools/smsctl/subcommand.h"

namespace {

constexpr const char* kHelp =
    "Usage: smsctl sim [--json] [--timeout SECONDS] REQUEST...\n"
    "\n"
    "Sends one request to the sandbox's GSM modem simulator (its control socket\n"
    "/var/run/gsmsim.ctl below SMSGW_ROOT) and prints the reply; the requests are\n"
    "listed in tools/gsmsim/README.md.\n"
    "\n"
    "  smsctl sim inject from=+4917012345 Hello gateway   a received message\n"
    "  smsctl sim sent                                    what the modem sent\n"
    "  smsctl sim log                                     the whole modem dialogue\n"
    "\n"
    "Exit status 1 for an ERR reply or when the simulator cannot be reached.\n";

// Joins the words into one request line, sends it and prints the reply. Failure to reach the
// simulator goes to stderr without any JSON, whereas an ERR reply is printed like every other
// reply and only changes the exit status.
int run_sim(smsctl::Invocation& call) {
  const auto& words = call.args.positional;
  if (words.empty()) return call.usage_error("no request given");
  const std::string line = smsctl::join(words);
  std::string reply, error;
  if (!smsctl::simulator_request(line, call.context.timeout, &reply, &error)) {
    std::fprintf(stderr, "smsctl sim: %s\n", error.c_str());
    return 1;
  }
  // The blank belongs to the test, so a reply that merely begins with "ERROR" is not a refusal. A
  // reply shorter than four characters, even an empty one, simply compares as different.
  const bool refused = reply.compare(0, 4, "ERR ") == 0;
  if (call.context.json) {
    std::printf("%s\n", smsctl::JsonObject().text("request", line).text("reply", reply).boolean("ok", !refused)
                            .str().c_str());
  } else {
    // The reply is written by its length and brings its own line ends, so no newline is added.
    std::fwrite(reply.data(), 1, reply.size(), stdout);
  }
  return refused ? 1 : 0;
}

const smsctl::Registration registration({"sim", "one request to the sandbox's modem simulator", kHelp, {},
                                          run_sim, true});

}  // namespace
