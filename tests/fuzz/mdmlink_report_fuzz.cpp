// Datagrams on the server's report socket ("SMSG" received messages; the job
// reports and "P_JB" share the socket): whatever they hold, the message
// processor's buffer is built within its bounds, its text ended by a zero byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/wire.h"
#include "msgcore/server/smsg_record.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view datagram(reinterpret_cast<const char*>(data), size);
  wire::ReceivedFields f = wire::split_received(datagram);
  char buffer[kActionBufferSize];
  std::memset(buffer, 0x55, sizeof buffer);
  build_action_buffer(f, buffer);
  // The sender fills at most its 50 bytes; the text ends with a zero byte.
  FUZZ_CHECK(std::memchr(buffer + 52, '\0', kActionBufferSize - 52) != nullptr);
  return 0;
}
