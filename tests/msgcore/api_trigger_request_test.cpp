// The API's trigger requests around the message processor, and the job
// reports of mdmlink recorded as statuses.
#include "msgcore/triggers/api_trigger_request.h"

#include "msgcore/triggers/api_job_report.h"
#include "msgcore/triggers/messageprocessor.h"
#include "tests/msgcore/jobs_fixture.h"

namespace jobs_test {
namespace {

// Feeds command lines to api_ProcessTrigs and mdmlink records to message_processor, then checks
// the return value, the status stored for the request id and whether the request file is still
// there. The id is the first number in the file name, so /tmp/trig-50-0-2 reports under 50.
class TriggerRequestTest : public JobsFixture {};

TEST_F(TriggerRequestTest, OnlyApi2AndApi3AreTriggerRequests) {
  for (const char* c : {"send-sms /tmp/x", "send-sms api /tmp/x", "send-sms api4 /tmp/x", "send-sms"}) {
    EXPECT_EQ(api_ProcessTrigs(c), 0) << c;
  }
}

TEST_F(TriggerRequestTest, TriggersNotCarriedOutGetTheirStatusAndTheFileIsConsumed) {
  // The message processor carries out nothing yet: a broadcast gets 611, an action 610.
  struct Case {
    const char* command;
    uint32_t id;
    int status;
  } cases[] = {
      {"send-sms api2 /tmp/trig-50-0-2", 50, 611},
      {"send-sms api3 /tmp/trig-51-0-2", 51, 610},
  };
  for (const Case& c : cases) {
    // Dropping the 14 characters of "send-sms api2 " leaves the path, so each command in the table
    // needs a prefix of exactly that length.
    const std::string path = std::string(c.command).substr(14);
    box_.write_file(path, job_query("TRIGGERSMS staff", "", "", "", "apiuser"));
    EXPECT_EQ(api_ProcessTrigs(c.command), 1) << c.command;
    EXPECT_EQ(status_of(c.id), c.status) << c.command;
    EXPECT_FALSE(box_.exists(path)) << c.command;
    EXPECT_STREQ(g_srv.current_user, "apiuser");
  }
}

TEST_F(TriggerRequestTest, RefusedRequestsGetStatus4) {
  // A request file under /var/config is refused but stays on disk, while the refused one under
  // /tmp below is consumed.
  box_.write_file("/var/config/x-52-0-2", job_query("t", ""));
  EXPECT_EQ(api_ProcessTrigs("send-sms api3 /var/config/x-52-0-2"), 1);
  EXPECT_EQ(status_of(52), 4);
  EXPECT_TRUE(box_.exists("/var/config/x-52-0-2"));
  // The path is acceptable here; the user name of 50 characters gets the request refused.
  box_.write_file("/tmp/trig-53-0-2", job_query("t", "", "", "", std::string(50, 'u')));
  EXPECT_EQ(api_ProcessTrigs("send-sms api3 /tmp/trig-53-0-2"), 1);
  EXPECT_EQ(status_of(53), 4);
  EXPECT_FALSE(box_.exists("/tmp/trig-53-0-2"));
}

TEST_F(TriggerRequestTest, JobReportsBecomeStatuses) {
  struct Case {
    const char* record;
    uint32_t id;
    int status;  // -1: none recorded
  } cases[] = {
      {"api 60 0", 60, 0}, {"api 61 4", 61, 4}, {"api 62 -1", 62, -1}, {"api 63", 63, -1}, {"api 64 x", 64, -1},
  };
  for (const Case& c : cases) {
    std::string record = c.record;
    // The result is 8 even when the status is missing or not a number; such records just leave no
    // status behind.
    EXPECT_EQ(message_processor(&record[0], TRIGGER_FROM_MDMLINK), 8) << c.record;
    EXPECT_EQ(status_of(c.id), c.status) << c.record;
  }
  // Id 61 came later with status 4, yet last-done stays at 60, the one report with status 0.
  EXPECT_EQ(box_.read_file("/var/config/api.conf"), "last-done=60\n");
  std::string other = "hello";
  EXPECT_EQ(message_processor(&other[0], TRIGGER_FROM_MDMLINK), 7);
}

}  // namespace
}  // namespace jobs_test
