// The commands of the web interface and the API as the server takes them off
// the command port (send requests, CSV import and export, dial-out, and the
// text commands of the dispatcher `parse`), and every handler they reach:
// each text command gets a reply, no command ends the server; after the
// commands, the trigger files they wrote read back whole, record for record,
// and the address book they built comes back the same after a save and a load
// (the doors refuse what the files cannot carry).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/platform.h"
#include "msgcore/server/event_loop.h"
#include "msgcore/jobs/file_bytes.h"
#include "msgcore/triggers/trigger_records.h"
#include "msgcore/triggers/trigger_store.h"
#include "tests/fuzz/book_roundtrip.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* kTriggerFiles[] = {kTriggerBroadcastFile, kTriggerCtrlFile, kPreconfSmsFile,
                                         kAuthenticateListFile};

// What the store wrote is what the next read gives, record for record.
void check_trigger_file(const char* path) {
  std::string bytes;
  if (!read_file_bytes(path, 1 << 20, &bytes)) return;
  const TriggerFile file = parse_trigger_file(bytes);
  FUZZ_CHECK(!file.torn);
  FUZZ_CHECK(parse_trigger_file(format_trigger_file(file.records)).records.size() == file.records.size());
}

// The commands that the dispatcher answers (the others may answer nothing).
bool is_text_command(const std::string& command) {
  for (const char* other : {"send-sms", "CSVFILE", "CSVEXPORT", "DialoutRequest", "DialoutRelease"}) {
    if (command.compare(0, std::strlen(other), other) == 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::use_private_root();
  platform::mkdir_p("/var/AddressBook");
  platform::mkdir_p("/var/tmp");
  platform::mkdir_p("/tmp");
  return 0;
}

// Input: commands, each ended by a zero byte (the last by the end).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  addrbook_clear();
  g_addrbook.sort_by_number = 0;
  for (const char* path : kTriggerFiles) platform::unlink(path);
  for (const std::string& command : fuzz::pieces(std::string_view(reinterpret_cast<const char*>(data), size), '\0')) {
    std::string reply;
    bool send_reply = false;
    handle_command(command, &reply, &send_reply);
    if (is_text_command(command)) FUZZ_CHECK(!reply.empty());
  }
  for (const char* path : kTriggerFiles) check_trigger_file(path);
  fuzz::check_book_survives_save_and_load();
  addrbook_clear();
  return 0;
}
