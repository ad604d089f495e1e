// The sender checks of the triggers, as tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgcore/triggers/authenticate.h"
#include "msgcore/triggers/trigger_store.h"
#include "tests/common/sandbox_root.h"
#include "tests/support/trigger_files.h"

namespace {

using testsupport::trigger_record;

// Runs tables of senders through the two sender checks. The broadcast check gets its YES/NO flag
// and list as arguments and returns 0 or 7; the action check reads the flag from the trigger's
// entry and the numbers from a list file, and returns the action number itself when the sender
// passes, 7 when not.
TEST(Authenticate, BroadcastTriggersCheckTheirOwnList) {
  struct Case {
    const char* yes_no;
    const char* list;
    const char* sender;
    int result;
  };
  // Numbers match on their digits alone and in full: "(0) 2-3" equals "023", but "4477009" does
  // not match the longer number it begins. A sender without digits matches nothing, not even an
  // empty number. The flag is case-sensitive, so "yes" refuses even a listed sender.
  const std::vector<Case> cases = {
      {"YES", "Ann]|[+44 7700 900123]|[", "+447700900123", 0},
      {"YES", "Ann]|[447700900123]|[", "4477009", 7},
      {"YES", "Ann]|[1]|[Bob]|[(0) 2-3]|[", "023", 0},  // the second pair
      {"YES", "Ann]|[+44 7700 900123]|[", "BANK", 7},     // no digits
      {"YES", "Ann]|[]|[", "", 7},
      {"YES", "[null]]|[", "0", 7},
      {"NO", "Ann]|[1]|[", "+999", 0},
      {"NO", "[null]]|[", "BANK", 0},
      {"yes", "Ann]|[1]|[", "1", 7},
      {"", "Ann]|[1]|[", "1", 7},
  };
  for (const Case& c : cases) {
    const std::string sender = c.sender;
    EXPECT_EQ(authenticate_sender_bcast_trg(c.yes_no, c.list, sender.c_str()), c.result)
        << c.yes_no << " " << c.list << " " << c.sender;
  }
}

TEST(Authenticate, ActionTriggersCheckTheAuthenticateList) {
  testroot::SandboxRoot box;
  struct Case {
    int action;
    const char* entry;
    const char* sender;
    int result;
  };
  const std::vector<Case> open = {
      {3, "ADDENTRY^|^NO^|^0", "+1", 3},             // "NO": everybody, even without a list
      {0, "TRIGGERSMS^|^0^|^2^|^t^|^g]|[^|^YES^|^[null]]|[^|^", "+1", 0},  // checked elsewhere
      {6, "", "+1", 6},
      {7, "", "+1", 7},
      {2, "DELGROUP^|^YES^|^0", "+447700900123", 7},  // no list: refused
  };
  // These cases must run before the list file is written, because the DELGROUP case expects 7 for
  // want of a list.
  for (const Case& c : open) EXPECT_EQ(authenticate_sender(c.action, c.entry, c.sender), c.result) << c.entry;

  box.write(kAuthenticateListFile, trigger_record({"Ann", "+44 7700 900123"}) + trigger_record({"Bob", "555"}));
  // A leading "00" is not taken for "+", so 00447700900123 fails against +44 7700 900123, while
  // "5-5-5" passes as 555.
  const std::vector<Case> listed = {
      {2, "DELGROUP^|^YES^|^0", "+447700900123", 2},
      {2, "DELGROUP^|^YES^|^0", "00447700900123", 7},
      {1, "DELENTRY^|^YES^|^0", "5-5-5", 1},
      {1, "DELENTRY^|^YES^|^0", "BANK", 7},
      {4, "ADDGROUP^|^NO^|^0", "BANK", 4},
  };
  for (const Case& c : listed) EXPECT_EQ(authenticate_sender(c.action, c.entry, c.sender), c.result) << c.sender;
}

}  // namespace
