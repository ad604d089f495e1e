/*
 * Copies the fields of a split message to fixed offsets in a zeroed buffer, so shorter fields end
 * in zeros.
 */
#include "msgcore/server/smsg_record.h"

#include <algorithm>
#include <cstring>

void build_action_buffer(const wire::ReceivedFields& f, char (&buffer)[kActionBufferSize]) {
  std::memset(buffer, 0, sizeof buffer);
  buffer[0] = f.modem.size() > 4 ? f.modem[4] : '\0';
  buffer[1] = f.coding.empty() ? '\0' : f.coding[0];
  std::memcpy(buffer + 2, f.sender.data(), std::min<size_t>(f.sender.size(), 50));
  // At most 400 - 53 = 347 bytes go to 52-398, so byte 399 stays zero.
  std::memcpy(buffer + 52, f.text.data(), std::min<size_t>(f.text.size(), kActionBufferSize - 53));
}
