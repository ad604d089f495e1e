// Reports of the http-client: any datagram is parsed or refused, never more.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "msgcore/server/lb_report.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view datagram(reinterpret_cast<const char*>(data), size);
  LbReport r = parse_lb_report(datagram);
  if (r.kind == LbReport::Kind::refused) FUZZ_CHECK(!r.reason.empty());
  return 0;
}
