// The four trigger configuration files, whatever they hold, and received
// messages run against them by the message processor: a file read, rewritten
// and read again gives the same records; the actions the messages set off
// leave every file whole and an address book that comes back the same after
// a save and a load.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform.h"
#include "common/wire.h"
#include "msgcore/core/state.h"
#include "msgcore/jobs/file_bytes.h"
#include "msgcore/server/smsg_record.h"
#include "msgcore/triggers/messageprocessor.h"
#include "msgcore/triggers/trigger_records.h"
#include "msgcore/triggers/trigger_store.h"
#include "msgcore/triggers/trigger_store_file.h"
#include "tests/fuzz/book_roundtrip.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* kFiles[] = {kTriggerBroadcastFile, kTriggerCtrlFile, kPreconfSmsFile, kAuthenticateListFile};
constexpr char kSection = '\x1e';  // ends each section of the input


bool same_records(const TriggerFile& a, const TriggerFile& b) {
  if (a.records.size() != b.records.size()) return false;
  for (size_t i = 0; i < a.records.size(); ++i) {
    if (a.records[i].content != b.records[i].content || a.records[i].fields != b.records[i].fields) return false;
  }
  return true;
}

// Read, rewrite, read: the same records, and nothing torn any more.
void check_rewrite(const char* path) {
  TriggerFile first;
  if (!read_trigger_file(path, &first)) return;
  FUZZ_CHECK(rewrite_trigger_file(path, first.records));
  TriggerFile second;
  FUZZ_CHECK(read_trigger_file(path, &second));
  FUZZ_CHECK(!second.torn && same_records(first, second));
}

void check_whole(const char* path) {
  std::string bytes;
  if (!read_file_bytes(path, 1 << 20, &bytes)) return;
  FUZZ_CHECK(!parse_trigger_file(bytes).torn);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::use_private_root();
  for (const char* d : {"/var/AddressBook", "/var/tmp", "/tmp", "/var/Jobs"}) platform::mkdir_p(d);
  return 0;
}

// Input: sections ended by 0x1e: the broadcast triggers, the action
// triggers, the preconfigured messages, the authorised senders, then one
// received-message datagram per section.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts = fuzz::pieces(std::string_view(reinterpret_cast<const char*>(data), size), kSection);
  if (parts.size() < 4) return 0;
  addrbook_clear();
  g_addrbook.sort_by_number = 0;
  for (size_t i = 0; i < 4; ++i) {
    fuzz::write_file(kFiles[i], parts[i]);
    check_rewrite(kFiles[i]);
  }
  for (size_t i = 4; i < parts.size(); ++i) {
    char buffer[kActionBufferSize];
    build_action_buffer(wire::split_received(parts[i].c_str()), buffer);
    message_processor(buffer, TRIGGER_FROM_MDMLINK);
  }
  for (const char* path : kFiles) check_whole(path);
  fuzz::check_book_survives_save_and_load();
  addrbook_clear();
  return 0;
}
