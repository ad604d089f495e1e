// Datagrams on the modem process's command port (job announcements in every
// form, "cmd" commands), whatever they hold: every job that is queued has its
// text and spans that cover it; a signal-strength command taken is one AT
// command that fits the modem's line; the dialing limit is a count of digits.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/platform.h"
#include "common/wire.h"
#include "mdmlink/mdmlink.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/span_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::use_private_root();
  platform::mkdir_p("/tmp");
  return 0;
}

// Input: datagrams, each ended by a zero byte (the last by the end).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MdmProcess* p = new MdmProcess;
  for (const std::string& datagram : fuzz::pieces(std::string_view(reinterpret_cast<const char*>(data), size), '\0')) {
    // A reset is a dialogue with a modem that answers; it is not read here.
    if (wire::command_kind(datagram) == wire::Command::reset_modem) continue;
    p->process_server_text(datagram.c_str());
  }
  for (sendqueue_node* n = p->queue.sendqueue_front; n != nullptr; n = n->next) {
    FUZZ_CHECK(n->sms_text != nullptr);
    fuzz::check_spans_cover(*n);
  }
  const char* signal = p->status.signal_command;
  FUZZ_CHECK(std::strlen(signal) < sizeof p->status.signal_command);
  for (const char* c = signal; *c != '\0'; ++c) FUZZ_CHECK(*c > ' ' && *c <= '~');
  FUZZ_CHECK(p->dialing.intl_max_digits >= 0);
  p->queue.drop_all();
  platform::unlink("/var/run/unfinished_jobs");
  return 0;
}
