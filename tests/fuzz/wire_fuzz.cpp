// The datagrams between the two programs: any bytes are classified and split
// without reading past them, and what the builders make splits back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/wire.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)wire::report_kind(bytes);
  (void)wire::split_received(bytes);
  (void)wire::split_job(bytes);
  wire::StringJob job;
  (void)wire::split_string_job(bytes, &job);
  (void)wire::command_kind(bytes);
  (void)wire::command_argument(bytes);

  // Round trip: the text may hold anything but a zero byte.
  wire::ReceivedMessage m;
  size_t cut = size / 2;
  m.sender = std::string(bytes.substr(0, cut > 20 ? 20 : cut));
  m.text = std::string(bytes.substr(cut));
  if (m.text.find('\0') != std::string::npos || m.sender.find('\0') != std::string::npos) return 0;
  if (m.sender.find("^|^") != std::string::npos) return 0;
  m.date = "26/12/20";
  m.time = "23:59:59";
  m.encoding = size % 3;
  std::string datagram = wire::received_message(m);
  if (datagram.empty()) return 0;
  FUZZ_CHECK(datagram.size() <= wire::kReportMax);
  wire::ReceivedFields f = wire::split_received(datagram);
  FUZZ_CHECK(f.text == m.text);
  FUZZ_CHECK(f.coding == std::to_string(m.encoding));
  return 0;
}
