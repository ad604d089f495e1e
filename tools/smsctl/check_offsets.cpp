// smsctl check-offsets: whether this sandbox's ports and keys are free.
#include <errno.h>
#include <sys/shm.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/platform.h"
#include "tools/smsctl/appliance_state.h"
#include "tools/smsctl/json.h"
#include "tools/smsctl/subcommand.h"

namespace {

constexpr const char* kHelp =
    "Usage: smsctl check-offsets [--json]\n"
    "\n"
    "Checks, before a gateway starts, that the UDP ports it binds (20205, 20207,\n"
    "20208, 32000, 40403-40411, each plus SMSGW_PORT_OFFSET) are free on 127.0.0.1\n"
    "and that no shared-memory segment exists at its keys (99 and 12, plus\n"
    "SMSGW_IPC_KEY_OFFSET). For a range that is taken it names the port or key\n"
    "and an offset whose whole range is free.\n"
    "\n"
    "Exit status 1 when a port or key is taken.\n";

constexpr int kMaxPort = 65535;

// Size 0 without IPC_CREAT only looks a segment up. ENOENT is the one answer that means no
// segment; another error, such as denied access, counts as taken. The key must not be 0, which is
// IPC_PRIVATE and would ask for a new segment; the range test in taken_key keeps it out.
bool key_free(long long key) { return ::shmget(static_cast<key_t>(key), 0, 0) < 0 && errno == ENOENT; }

// The first logical port taken with this offset; 0 when all are free.
int taken_port(int offset) {
  // A port pushed outside 1 to 65535 counts as taken, so free_offset passes over such offsets. The
  // port returned is without the offset, and callers add it for display.
  for (int p : platform::logical_ports())
    if (p + offset < 1 || p + offset > kMaxPort || !smsctl::udp_port_free(p + offset)) return p;
  return 0;
}

long long taken_key(long long offset) {
  // The sum is made in long long, so it can be compared with the largest 32-bit key before
  // key_free narrows it.
  for (key_t k : platform::logical_keys())
    if (k + offset < 1 || k + offset > 2147483647LL || !key_free(k + offset)) return k;
  return 0;
}

// The nearest offset above `from` in steps of `step` (then below it) with a free range.
template <typename Taken>
long long free_offset(long long from, long long step, long long highest, Taken taken) {
  // With from 250 and step 100 this tries 300, 400 and on up to highest; the second loop then
  // tries 100 and 200. The result is -1 when both loops find nothing.
  for (long long c = (from / step + 1) * step; c <= highest; c += step)
    if (taken(c) == 0) return c;
  for (long long c = step; c < from; c += step)
    if (taken(c) == 0) return c;
  return -1;
}

int run_check_offsets(smsctl::Invocation& call) {
  if (!call.args.positional.empty()) return call.usage_error("unexpected argument '" + call.args.positional[0] + "'");
  const int ports = platform::port_offset();
  const long long keys = platform::ipc_key_offset();
  const int port = taken_port(ports);
  const long long key = taken_key(keys);
  // With 40411 as the highest port, 25100 is the last multiple of 100 that fits: 40411 + 25100 =
  // 65511, while 25200 would pass 65535.
  const long long port_instead = port ? free_offset(ports, 100, 25100, [](long long c) { return taken_port(int(c)); }) : ports;
  const long long key_instead = key ? free_offset(keys, 1000, 2000000, taken_key) : keys;
  if (call.context.json) {
    smsctl::JsonObject o;
    o.boolean("free", port == 0 && key == 0).number("port_offset", ports).number("ipc_key_offset", keys);
    // The taken port is given with its offset added, as the system sees it. These members, like
    // those for the key, appear only on a conflict.
    if (port) o.number("taken_port", port + ports).number("free_port_offset", port_instead);
    if (key) o.number("taken_key", key + keys).number("free_ipc_key_offset", key_instead);
    std::printf("%s\n", o.str().c_str());
    return port == 0 && key == 0 ? 0 : 1;
  }
  if (port)
    std::printf("port %d (%d + offset %d) is taken; a free port offset: %lld (--port-offset %lld)\n", port + ports,
                port, ports, port_instead, port_instead);
  if (key)
    std::printf("shared-memory key %lld (%lld + offset %lld) is taken; a free key offset: %lld (--key-offset %lld)\n",
                key + keys, key, keys, key_instead, key_instead);
  if (port == 0 && key == 0) std::printf("ports and keys free (port offset %d, key offset %lld)\n", ports, keys);
  return port == 0 && key == 0 ? 0 : 1;
}

const smsctl::Registration registration({"check-offsets", "whether this sandbox's ports and keys are free", kHelp,
                                          {}, run_check_offsets});

}  // namespace
