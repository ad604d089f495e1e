// Received PDUs: any hexadecimal text decodes or is refused, in both 7-bit
// codes, and a decoded message always fits the datagram the server reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/wire.h"
#include "mdmlink/pdu/pdu_codec.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view pdu(reinterpret_cast<const char*>(data), size);
  for (SevenBitCode code : {SevenBitCode::gsm, SevenBitCode::pccp437}) {
    PduDeliver msg;
    if (pdu_decode_deliver(pdu, code, &msg) != PduDecodeStatus::ok) continue;
    FUZZ_CHECK(msg.encoding >= 0 && msg.encoding <= 2);
    std::string datagram = pdu_deliver_datagram(0, msg);
    FUZZ_CHECK(datagram.size() <= wire::kReportMax);
    if (!datagram.empty()) {
      wire::ReceivedFields f = wire::split_received(datagram);
      FUZZ_CHECK(f.coding == std::to_string(msg.encoding));
    }
  }
  return 0;
}
