// The storage that message reading addresses, and the preferred storage kept
// on the SIM.
#include <string>

#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/modem/modem.h"

static constexpr const char* kSource = "receive_stored_sms";

int Modem::set_reading_location(int location) {
  const char* command = location == 0 ? "AT+CPMS=\"SM\"" : location == 1 ? "AT+CPMS=\"ME\"" : nullptr;
  // A location other than 0 or 1 fails here before any command is sent.
  if (command == nullptr || channel_.issue_command_and_wait_for_OK(command) != 0) {
    MLOG_P(3, "Error changing read location.\n");
    return -1;
  }
  // Recorded only after the modem's OK, so a refused switch keeps the previous value.
  reading_location = location;
  return 0;
}

// Returns 1 when the preferred storage was moved to the SIM, 0 when the answer named no "ME", -1
// when the query or the move failed.
int Modem::check_store_location() {
  const int remembered = reading_location;
  if (reading_location != 0) set_reading_location(0);
  std::string answer;
  if (channel_.issue_command_and_return_OK_response("AT+CPMS?", &answer, 2047) != 0) {
    MLOG_D(2, "Error while checking storage location.");
    return -1;
  }
  int result = 0;
  if (answer.find("\"ME\"") != std::string::npos) {
    MLOG_D(3, "Changing storage location to SIM. AT+CPMS? response:[%s]", answer.c_str());
    if (channel_.issue_command_and_wait_for_OK("AT+CPMS=\"SM\",\"SM\",\"SM\"") != 0) {
      MLOG_D(2, "Error changing storage location to SIM.");
      return -1;
    }
    // The result is ignored: a failed save still counts as a change.
    channel_.issue_command_and_wait_for_OK("AT&W");
    result = 1;
  }
  // With 1 remembered, a successful switch to 0 is undone here; if that switch failed, the values
  // still match and nothing is sent.
  if (reading_location != remembered) set_reading_location(remembered);
  return result;
}
