// Shared by the trigger tests: a sandbox root with the trigger files of an
// appliance, message records as the event loop and the API handling build
// them, and UCS2 text.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "msgcore/addressbook/addressbook.h"
#include "msgcore/addressbook/groups.h"
#include "msgcore/core/state.h"
#include "msgcore/triggers/message_record.h"
#include "msgcore/triggers/trigger_records.h"
#include "msgcore/triggers/trigger_store.h"
#include "tests/common/sandbox_root.h"
#include "tests/support/trigger_files.h"

namespace trigtest {

inline std::string rec(const std::vector<std::string>& fields) { return testsupport::trigger_record(fields); }
inline std::string ucs2(const std::string& text) { return testsupport::ucs2_hex(text); }

// The record of a received message: modem digit, coding digit, sender, text.
struct Record {
  char bytes[kMessageRecordSize] = {0};
  char* data() { return bytes; }
};
inline Record modem_record(const std::string& text, const std::string& sender = "+15551234",
                           int coding = 0, int modem = 0) {
  Record r;
  r.bytes[0] = static_cast<char>('0' + modem);
  r.bytes[1] = static_cast<char>('0' + coding);
  std::memcpy(r.bytes + kModemSenderOffset, sender.data(), std::min(sender.size(), kSenderSize));
  std::memcpy(r.bytes + kModemTextOffset, text.data(), std::min(text.size(), kMessageRecordSize - 53));
  return r;
}
// The record of an API trigger request: encoding digit, category, text.
inline Record api_record(const std::string& text, int category, int encoding = 0) {
  Record r;
  std::snprintf(r.bytes, 3, "%d%d", encoding, category);
  std::memcpy(r.bytes + kGuiTextOffset, text.data(), std::min(text.size(), kMessageRecordSize - 52));
  return r;
}
inline Record report_record(const std::string& text) {
  Record r;
  std::memcpy(r.bytes, text.data(), std::min(text.size(), kMessageRecordSize - 1));
  return r;
}

// The trigger files of the tests: every action with its own keyword, the
// group deletion and the API's action requests restricted to listed senders.
class TriggerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    g_srv = ServerState();
    addrbook_clear();
    g_addrbook.sort_by_number = 0;
    set_result_text("");
    for (const char* d : {"/var/AddressBook", "/var/tmp"}) platform::mkdir_p(d);
    box_.write(kTriggerCtrlFile,
               rec({"enc=0", "ADDENTRY", "ADDENTRY", "NO"}) + rec({"enc=0", "DELENTRY", "DELENTRY", "NO"}) +
                   rec({"enc=2", ucs2("ADDGROUP"), "ADDGROUP", "NO"}) +
                   rec({"enc=0", "DELGROUP", "DELGROUP", "YES"}) +
                   rec({"enc=0", "ADDPRECONFSMS", "ADDPRECONFSMS", "NO"}));
    box_.write(kTriggerBroadcastFile,
               rec({"enc=0", "3", "NEWS", "Meeting at nine", "Staff]|[Board]|[", "NO", "[null]]|["}) +
                   rec({"enc=0", "7", "FIRE", "Leave the building", "Staff]|[", "YES",
                        "Warden]|[+1 (555) 1234]|[Deputy]|[999]|["}) +
                   rec({"enc=0", "2", "EMPTY", "", "Staff]|[", "NO", "[null]]|["}) +
                   rec({"enc=2", "1", ucs2("NEWS"), ucs2("Hi"), "Staff]|[", "NO", "[null]]|["}));
    box_.write(kAuthenticateListFile, rec({"Warden", "+44 7700 900123"}));
    box_.write(kPreconfSmsFile, "");
    box_.write("/var/config/sms_stats_file", std::string(24, '\0'));
    box_.write("/var/run/trig_stat", std::string(8, '\0'));
  }
  void TearDown() override {
    addrbook_clear();
    g_srv = ServerState();
  }

  int32_t counter(const std::string& logical, int offset) {
    std::string bytes = box_.read(logical);
    int32_t v = 0;
    if (bytes.size() >= static_cast<size_t>(offset) + 4) std::memcpy(&v, bytes.data() + offset, 4);
    return v;
  }

  testroot::SandboxRoot box_;
};

}  // namespace trigtest
