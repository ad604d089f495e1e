// Datagrams on the server's report socket ("SMSG" received messages; the
// job reports "SMSGapi <id> <state>" share the prefix): split and turned into
// the message processor's buffer within its bounds, whatever they hold.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "msgcore/server/smsg_record.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view datagram(reinterpret_cast<const char*>(data), size);
  SmsgFields f = split_smsg(datagram);
  char buffer[kActionBufferSize];
  std::memset(buffer, 0x55, sizeof buffer);
  build_action_buffer(f, buffer);
  // The sender fills at most its 50 bytes; the text ends with a zero byte.
  FUZZ_CHECK(std::memchr(buffer + 52, '\0', kActionBufferSize - 52) != nullptr);
  return 0;
}
