// The dispatcher over the real command socket: verbs and objects compared
// exactly, and what a command that is cut short or unknown is answered.
#include "tests/integration/command_fixture.h"

namespace msgcore_test {
namespace {

class CommandDispatchTest : public CommandFixture {};

TEST_F(CommandDispatchTest, UnknownAndCutShortCommands) {
  start_with_book(book_record("Ann", "1"));
  box_.write_file("/var/run/RESPONSE_FILE", "old listing");
  expect_cases({
      {"nospace", "Invalid String to Parse"},
      {"get-sms", "Invalid String to Parse"},
      {"get-sms ", "Invalid String to Parse", ""},  // the response file is emptied all the same
      {"get-sms nosuch 1^|^", "ERROR"},
      {"get-sms Phone_book 1^|^", "ERROR"},
      {"Get-sms phone_book 1^|^", "ERROR"},
      {"add-sms phone_book", "Invalid String to Parse"},
      {"add-sms nosuch 1^|^", "ERROR"},
      {"del-sms phone_book", "Invalid String to Parse"},
      {"del-sms nosuch 1^|^", "ERROR"},
      {"edit-sms phone_book", "ERROR"},
      {"edit-sms nosuch 1^|^", "ERROR"},
      {"foo bar", "ERROR"},
      {"set-sms-http", "Invalid String to Parse"},
      {"set-sms-http set-sms-timer", "Invalid String to Parse"},
      {"set-sms-http nosuch 1 ", "ERROR"},
      {"sms-jobs-cancel", "Invalid String to Parse"},
      {"save-address-book anything at all", "SUCCESS"},
      {"get-sms total-entries phone_book^|^", "1"},
  });
}

}  // namespace
}  // namespace msgcore_test
