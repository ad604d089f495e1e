// smsctl wait-ready: waits until the modem process has initialised the modem.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tools/smsctl/appliance_state.h"
#include "tools/smsctl/json.h"
#include "tools/smsctl/subcommand.h"

namespace {

constexpr const char* kHelp =
    "Usage: smsctl wait-ready [--timeout SECONDS] [--json]\n"
    "\n"
    "Waits until the modem status byte (shared-memory key 99) is \"1\": mdmlink has\n"
    "reset and initialised the modem and it can send. Prints \"ready\" and how long\n"
    "the wait took. The timeout is in real seconds (default 60).\n"
    "\n"
    "Exit status 1 when the modem is not ready within the timeout.\n";

// The steady clock is monotonic, so a change of the system date during the wait neither shortens
// nor lengthens it.
double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Polls the status byte about every 50 ms until it reads '1' or the timeout has passed. A missing
// status segment is not fatal: it is retried like a byte that is not ready yet, so the command may
// be started before the segment exists.
int run_wait_ready(smsctl::Invocation& call) {
  if (!call.args.positional.empty()) return call.usage_error("unexpected argument '" + call.args.positional[0] + "'");
  const double timeout = call.context.timeout_given ? call.context.timeout : 60;
  const auto start = std::chrono::steady_clock::now();
  char byte = 0;
  bool have = false;
  for (;;) {
    have = smsctl::read_status_byte(0, &byte);
    // Readiness is tested before the time, so a timeout of 0 still gets one real check.
    if ((have && byte == '1') || seconds_since(start) >= timeout) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The loop has two ways out, so the last reading decides: a '1' read after the deadline still
  // counts as ready.
  const bool ready = have && byte == '1';
  const double waited = seconds_since(start);
  const std::string state = have ? smsctl::modem_state_words(byte) : "no status segment";
  if (call.context.json) {
    // The cast cuts off fractions: 1.2345 s is reported as 1234 ms.
    std::printf("%s\n", smsctl::JsonObject().boolean("ready", ready).text("state", state)
                            .number("waited_ms", static_cast<long long>(waited * 1000)).str().c_str());
  } else if (ready) {
    std::printf("ready after %.1f s\n", waited);
  } else {
    std::printf("not ready after %.1f s: %s\n", waited, state.c_str());
  }
  return ready ? 0 : 1;
}

const smsctl::Registration registration({"wait-ready", "wait until the modem is initialised", kHelp, {},
                                          run_wait_ready});

}  // namespace
