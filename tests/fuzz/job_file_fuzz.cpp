// Job files as the modem process reads them (recipient count, encoding, text
// length T, T bytes of text, 51-byte recipient records), whatever they hold:
// a job that is taken carries its whole text, as many bytes as the file says,
// and the spans the send queue counts cover that text exactly, span by span
// as the senders cut it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/encoding.h"
#include "common/platform.h"
#include "mdmlink/channel/at_channel.h"
#include "mdmlink/modem/modem.h"
#include "mdmlink/receive/reception.h"
#include "mdmlink/send/send_queue.h"
#include "mdmlink/server/dialing.h"
#include "mdmlink/server/server_link.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/span_check.h"

namespace {

constexpr const char* kJob = "/tmp/smsjob-fuzz-0-2";

struct Process {
  AtChannel channel;
  ServerLink server;
  Modem modem{channel, server};
  Reception reception{modem, server};
  DialingLimit dialing;
  SendQueue queue{modem, server, dialing, reception};
};


// The text the senders send: the 7-bit form of the whole text for encoding 0.
std::string text_to_send(int enctype, std::string_view text) {
  if (enctype != 0) return std::string(text);
  std::string out(2 * text.size() + 1, '\0');
  const int n = convert_ISO_to_7bit(text.data(), static_cast<int>(text.size()), &out[0],
                                    static_cast<int>(out.size()), read_sevenbit_charset());
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::use_private_root();
  platform::mkdir_p("/tmp");
  return 0;
}

// Input: a settings byte (bit 0 PDU mode, bit 1 joined spans), then the job file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static Process* p = new Process;
  p->modem.pdu_mode_status_config = data[0] & 1;
  p->modem.pdu_combine_send = (data[0] >> 1) & 1;
  const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
  fuzz::write_file(kJob, file);

  auto* node = static_cast<sendqueue_node*>(std::calloc(1, sizeof(sendqueue_node)));
  sendqueue_node_clear(node);
  if (sendqueue_node_fill_from_file(kJob, node) == 1) {
    int32_t header[3];
    std::memcpy(header, file.data(), sizeof header);
    FUZZ_CHECK(node->sms_len == header[2]);
    const std::string_view text = file.substr(12, static_cast<size_t>(header[2]));
    FUZZ_CHECK(std::memcmp(node->sms_text, text.data(), text.size()) == 0);
    const std::string sent = text_to_send(node->enctype, text);
    if (p->queue.sendqueue_node_calc_spans(node) == 1) {
      FUZZ_CHECK(node->sms_len == static_cast<int>(sent.size()));
      FUZZ_CHECK(std::memcmp(node->sms_text, sent.data(), sent.size()) == 0);
      fuzz::check_spans_cover(*node);
    }
    // Every further record, until the file ends.
    for (int n = 1; sendqueue_node_get_next_number(node) == 1; ++n) FUZZ_CHECK(n * 51 <= static_cast<int>(file.size()));
  }
  std::free(node->sms_text);
  std::free(node);
  return 0;
}
