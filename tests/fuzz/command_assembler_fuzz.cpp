// The command assembler of the command port: any sequence of datagrams from
// a few senders is paired or refused, and what is waiting stays bounded.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "msgcore/server/command_assembler.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

DatagramSender sender(uint8_t which) {
  DatagramSender from;
  std::memset(&from.addr, 0, sizeof from.addr);
  auto* in = reinterpret_cast<struct sockaddr_in*>(&from.addr);
  in->sin_family = AF_INET;
  in->sin_port = htons(static_cast<uint16_t>(40000 + which % 8));
  from.len = sizeof(struct sockaddr_in);
  return from;
}

}  // namespace

// Input: records of (sender byte, time step byte, size byte, datagram bytes).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CommandAssembler assembler;
  double now = 0;
  size_t at = 0;
  while (at + 3 <= size) {
    uint8_t who = data[at];
    now += data[at + 1] / 16.0;
    size_t n = data[at + 2];
    at += 3;
    if (n > size - at) n = size - at;
    std::string_view datagram(reinterpret_cast<const char*>(data + at), n);
    at += n;
    CommandAssembler::Result r = assembler.feed(sender(who), datagram, now);
    FUZZ_CHECK(assembler.pending_count() <= CommandAssembler::kMaxPending);
    if (r.kind == CommandAssembler::Kind::command) FUZZ_CHECK(r.text.size() <= 99999);
  }
  return 0;
}
