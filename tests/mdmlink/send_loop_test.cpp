// The send loop with a scripted sender: job outcome, reports, resets, the
// format switch around a span and the 360-second give-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/encoding.h"
#include "common/platform.h"
#include "mdmlink/send/send_queue.h"
#include "mdmlink/server/held_reports.h"
#include "tests/mdmlink/send_test_support.h"

namespace {

struct Call {
  std::string number;
  int span;
  int span_pos;
  int state;  // api_job_stat when the span was handed over
  bool pdu;
};

struct Script {
  std::set<std::pair<std::string, int>> failing;  // (number, span) that fail
  std::set<std::string> refused;                  // numbers the sender refuses unsent
  std::vector<Call> calls;
  std::vector<int> formats;
  int resets = 0;
};
Script* g_script = nullptr;

int fake_send(sendqueue_node* node, bool pdu) {
  g_script->calls.push_back({node->send_number, node->span, node->span_pos, node->api_job_stat, pdu});
  node->last_span_len = 10;
  if (g_script->refused.count(node->send_number)) return kSendNumberRefused;
  return g_script->failing.count({node->send_number, node->span}) ? -1 : 1;
}

class SendLoopTest : public sendtest::SendQueueTest {
 protected:
  void SetUp() override {
    SendQueueTest::SetUp();
    g_script = &script_;
    queue().ops.text_send = [](sendqueue_node* node) { return fake_send(node, false); };
    queue().ops.pdu_send = [](sendqueue_node* node) { return fake_send(node, true); };
    queue().ops.reset = [] { ++g_script->resets; };
    queue().ops.set_format = [this](int format) {
      g_script->formats.push_back(format);
      modem().modem_pdu_mode = format;
      return -1;
    };
    platform::set_clock(&clock_);
  }
  void TearDown() override {
    platform::set_clock(nullptr);
    g_script = nullptr;
    SendQueueTest::TearDown();
  }
  // Queues an api job with the given id, recipients and text.
  void queue_job(int id, const std::vector<std::string>& numbers, const std::string& text = "Hello",
                 int count = -1) {
    const std::string path = "/tmp/job-" + std::to_string(id) + "-0-2";
    write_job(path, count < 0 ? static_cast<int>(numbers.size()) : count, 0, text, numbers);
    queue().sendqueue_jobs_process_cmd(("api " + path).c_str());
    ASSERT_NE(queue().sendqueue_front, nullptr);
  }
  std::vector<std::string> numbers_sent() const {
    std::vector<std::string> out;
    for (const auto& c : script_.calls) out.push_back(c.number + "/" + std::to_string(c.span));
    return out;
  }

  Script script_;
  platform::FakeClock clock_;
};

}  // namespace

TEST_F(SendLoopTest, JobOutcomeAndReports) {
  struct Case {
    const char* name;
    int id;
    std::vector<std::string> numbers;
    std::set<std::pair<std::string, int>> failing;
    int result;
    std::vector<int> states_seen;
    std::vector<std::string> reports;
    int resets;
  };
  const Case cases[] = {
      {"second of three fails", 7, {"5551", "5552", "5553"}, {{"5552", 1}}, 1, {-1, 0, 1},
       {"P_JB", "SMSGapi 7 1"}, 1},
      {"single recipient fails", 7, {"5551"}, {{"5551", 1}}, -1, {-1}, {"P_JB", "SMSGapi 7 1"}, 1},
      {"all succeed", 7, {"5551", "5552"}, {}, 1, {-1, 0}, {"P_JB", "SMSGapi 7 0"}, 0},
      {"first fails, second succeeds", 7, {"5551", "5552"}, {{"5551", 1}}, 1, {-1, 4},
       {"P_JB", "SMSGapi 7 1"}, 1},
      {"all fail", 7, {"5551", "5552"}, {{"5551", 1}, {"5552", 1}}, -1, {-1, 4},
       {"P_JB", "SMSGapi 7 1"}, 2},
      {"no job id", 0, {"5551"}, {}, 1, {-1}, {"P_JB"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script_ = Script{};
    script_.failing = c.failing;
    queue_job(c.id, c.numbers);
    reports_.take();
    EXPECT_EQ(queue().sendqueue_send_next(), c.result);
    std::vector<int> states;
    for (const auto& call : script_.calls) states.push_back(call.state);
    EXPECT_EQ(states, c.states_seen);
    EXPECT_EQ(reports_.take(), c.reports);
    EXPECT_EQ(script_.resets, c.resets);
    EXPECT_EQ(queue().sendqueue_front, nullptr);
    EXPECT_EQ(queue().sendqueue_rear, nullptr);
    EXPECT_EQ(queue().recipients_done, 0);
    EXPECT_FALSE(root_.exists("/tmp/job-" + std::to_string(c.id) + "-0-2"));
    EXPECT_EQ(root_.read("/var/run/unfinished_jobs"), "");
  }
}

TEST_F(SendLoopTest, FailedSpanFailsTheRecipientAndTheNextStartsAtTheFirstSpan) {
  script_.failing = {{"5551", 2}};
  queue_job(3, {"5551", "5552"}, std::string(400, 'a'));
  ASSERT_EQ(queue().sendqueue_front->total_spans, 3);
  EXPECT_EQ(queue().sendqueue_send_next(), 1);
  EXPECT_EQ(numbers_sent(),
            (std::vector<std::string>{"5551/1", "5551/2", "5552/1", "5552/2", "5552/3"}));
  std::vector<int> positions;
  for (const auto& c : script_.calls) positions.push_back(c.span_pos);
  EXPECT_EQ(positions, (std::vector<int>{0, 10, 0, 10, 20}));
  EXPECT_EQ(reports_.take(), (std::vector<std::string>{"P_JB", "SMSGapi 3 1"}));
  EXPECT_EQ(script_.resets, 1);
}

TEST_F(SendLoopTest, MissingRecipientRecordEndsTheJobAsDoneWithError) {
  queue_job(4, {"5551", "5552"}, "Hello", 3);
  EXPECT_EQ(queue().sendqueue_send_next(), -1);
  EXPECT_EQ(numbers_sent(), (std::vector<std::string>{"5551/1", "5552/1"}));
  EXPECT_EQ(reports_.take(), (std::vector<std::string>{"P_JB", "SMSGapi 4 1"}));
  EXPECT_EQ(script_.resets, 0);
}

TEST_F(SendLoopTest, NothingToDoOnAnEmptyQueue) {
  EXPECT_EQ(queue().sendqueue_send_next(), -1);
  EXPECT_TRUE(script_.calls.empty());
  EXPECT_TRUE(reports_.take().empty());
}

TEST_F(SendLoopTest, DisabledModemWaitsThenGivesTheJobUpAfter360Seconds) {
  queue_job(7, {"5551", "5552"});
  queue_job(8, {"5553"});
  reports_.take();
  modem().modem_enabled = 0;
  for (int ago : {100, 360}) {
    modem().disabled_since = clock_.now_s() - ago;
    EXPECT_EQ(queue().sendqueue_send_next(), -1);
    EXPECT_EQ(queue_nodes().size(), 2u);
  }
  EXPECT_TRUE(reports_.take().empty());

  modem().disabled_since = clock_.now_s() - 361;
  EXPECT_EQ(queue().sendqueue_send_next(), -1);
  EXPECT_EQ(reports_.take(), (std::vector<std::string>{"P_JB", "SMSGapi 7 4"}));
  EXPECT_EQ(script_.resets, 1);
  // One job per call while the modem stays disabled.
  ASSERT_EQ(queue_nodes().size(), 1u);
  EXPECT_EQ(queue().sendqueue_front->msg_id, 8);
  EXPECT_EQ(queue().sendqueue_send_next(), -1);
  EXPECT_EQ(reports_.take(), (std::vector<std::string>{"P_JB", "SMSGapi 8 4"}));
  EXPECT_EQ(queue().sendqueue_front, nullptr);
  EXPECT_TRUE(script_.calls.empty());
}

TEST_F(SendLoopTest, SpanGoesOutInTheFormatTheMessageWasQueuedWith) {
  struct Case {
    int queued_pdu;   // configuration when the message was queued
    int config_now;   // configuration when it is sent
    int modem_mode;   // the modem's format before the send
    bool pdu_sender;
    std::vector<int> formats;
  };
  const Case cases[] = {
      {1, 0, 0, true, {1, 0}},
      {0, 1, 1, false, {0, 1}},
      {1, 1, 1, true, {}},
      {0, 0, 0, false, {}},
  };
  for (const auto& c : cases) {
    script_ = Script{};
    modem().pdu_mode_status_config = c.queued_pdu;
    queue_job(5, {"5551"});
    modem().pdu_mode_status_config = c.config_now;
    modem().modem_pdu_mode = c.modem_mode;
    EXPECT_EQ(queue().sendqueue_send_next(), 1);
    ASSERT_EQ(script_.calls.size(), 1u);
    EXPECT_EQ(script_.calls[0].pdu, c.pdu_sender);
    EXPECT_EQ(script_.formats, c.formats);
    EXPECT_EQ(modem().modem_pdu_mode, c.config_now);
  }
}

// A number refused before the modem was asked (no digit, over the dialing
// limit) fails its recipient like any failed send, but the modem is fine: it
// is not reset, wherever in the job the number comes.
TEST_F(SendLoopTest, RefusedNumbersFailTheirRecipientWithoutAReset) {
  struct Case {
    const char* name;
    std::vector<std::string> numbers;
    int result;
    std::vector<std::string> reports;
  };
  const Case cases[] = {
      {"only recipient", {"abc"}, -1, {"P_JB", "SMSGapi 9 1"}},
      {"first of two", {"abc", "5552"}, 1, {"P_JB", "SMSGapi 9 1"}},
      {"last of two", {"5551", "abc"}, -1, {"P_JB", "SMSGapi 9 1"}},
      {"all of two", {"abc", "xyz"}, -1, {"P_JB", "SMSGapi 9 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script_ = Script{};
    script_.refused = {"abc", "xyz"};
    queue_job(9, c.numbers);
    reports_.take();
    EXPECT_EQ(queue().sendqueue_send_next(), c.result);
    EXPECT_EQ(script_.calls.size(), c.numbers.size());
    EXPECT_EQ(reports_.take(), c.reports);
    EXPECT_EQ(script_.resets, 0);
    EXPECT_EQ(queue().sendqueue_front, nullptr);
    for (const auto& n : script_.refused) {
      if (std::find(c.numbers.begin(), c.numbers.end(), n) != c.numbers.end()) {
        EXPECT_NE(root_.syslog().find("[FAILED TO] : " + n + " :"), std::string::npos) << n;
      }
    }
  }
}

// After each finished recipient the job's progress is kept next to its file,
// so that a reload goes on after it; it goes with the job.
TEST_F(SendLoopTest, ProgressIsKeptAfterEachFinishedRecipient) {
  const std::string path = "/tmp/job-12-0-2";
  std::vector<std::string> progress_at_send;
  queue().ops.text_send = [&](sendqueue_node* node) {
    progress_at_send.push_back(root_.read(path + ".progress"));
    return fake_send(node, false);
  };
  script_.failing = {{"5552", 1}};
  queue_job(12, {"5551", "5552", "5553"}, "Hello");
  const int first = 12 + 5;  // header and text
  EXPECT_EQ(queue().sendqueue_send_next(), 1);
  EXPECT_EQ(progress_at_send,
            (std::vector<std::string>{"", "0 " + std::to_string(first + 51) + "\n",
                                      "1 " + std::to_string(first + 2 * 51) + "\n"}));
  EXPECT_FALSE(root_.exists(path + ".progress"));
  EXPECT_FALSE(root_.exists(path));
}

// What waited for a sent span's exchange (the acknowledgement of a message
// that arrived meanwhile) goes to the modem only once the span is recorded: a
// kill in between must not find the recipient unrecorded, or a job whose
// outcome is already held still on disk, and send to it again.
TEST_F(SendLoopTest, FollowUpsOfASentSpanRunOnceItIsRecorded) {
  const std::string path = "/tmp/job-13-0-2";
  std::vector<std::string> on_disk_at_follow_up;
  queue().ops.text_send = [&](sendqueue_node* node) {
    p().channel.queue_follow_up("ack", [&] {
      on_disk_at_follow_up.push_back(root_.read(path + ".progress") + "|" + (root_.exists(path) ? "job" : "") + "|" +
                                     root_.read("/var/run/mdmlink_held_reports"));
    });
    return fake_send(node, false);
  };
  queue_job(13, {"5551", "5552"}, "Hello");
  EXPECT_EQ(queue().sendqueue_send_next(), 1);
  const std::string held = hex_of("SMSGapi 13 0" + std::string(1, '\0') + path) + "\n";  // the outcome and its job
  EXPECT_EQ(on_disk_at_follow_up,
            (std::vector<std::string>{"0 " + std::to_string(12 + 5 + 51) + "\n|job|", "||" + held}));
}

// A job reloaded after a restart goes on after the recipients its progress
// records, with the outcome so far; a progress record that does not fit the
// job is not used, and the job starts from its first recipient.
TEST_F(SendLoopTest, ReloadedJobGoesOnAfterItsFinishedRecipients) {
  const int first = 12 + 5;
  struct Case {
    const char* name;
    std::string progress;  // "" : none
    std::vector<std::string> sent;
    std::string report;
  };
  const Case cases[] = {
      {"none", "", {"5551/1", "5552/1", "5553/1"}, "SMSGapi 12 0"},
      {"one sent", "0 " + std::to_string(first + 51), {"5552/1", "5553/1"}, "SMSGapi 12 0"},
      {"one failed", "4 " + std::to_string(first + 51), {"5552/1", "5553/1"}, "SMSGapi 12 1"},
      {"two done", "1 " + std::to_string(first + 2 * 51), {"5553/1"}, "SMSGapi 12 1"},
      {"between records", "0 " + std::to_string(first + 50), {"5551/1", "5552/1", "5553/1"}, "SMSGapi 12 0"},
      {"all done", "0 " + std::to_string(first + 3 * 51), {"5551/1", "5552/1", "5553/1"}, "SMSGapi 12 0"},
      {"no state", "-1 " + std::to_string(first + 51), {"5551/1", "5552/1", "5553/1"}, "SMSGapi 12 0"},
      {"garbage", "x", {"5551/1", "5552/1", "5553/1"}, "SMSGapi 12 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script_ = Script{};
    const std::string path = "/tmp/job-12-0-2";
    write_job(path, 3, 0, "Hello", {"5551", "5552", "5553"});
    root_.write("/var/run/unfinished_jobs", path + "\n");
    if (!c.progress.empty()) root_.write(path + ".progress", c.progress + "\n");
    queue().sendqueue_jobs_add_all_unfinished_jobs_file();
    ASSERT_NE(queue().sendqueue_front, nullptr);
    reports_.take();
    queue().sendqueue_send_next();
    EXPECT_EQ(numbers_sent(), c.sent);
    EXPECT_EQ(reports_.take(), (std::vector<std::string>{"P_JB", c.report}));
    EXPECT_FALSE(root_.exists(path + ".progress"));
    EXPECT_EQ(root_.read("/var/run/unfinished_jobs"), "");
    p().server.confirm_report(c.report);  // the next case's job has the same name
  }
}

// A process stopped after it held a job's outcome and before it took the job
// off its list: the next one finds the outcome held and does not send the job
// again; a job whose outcome is not held is sent as before.
TEST_F(SendLoopTest, JobWhoseOutcomeIsHeldIsNotSentAgainAfterARestart) {
  const std::string done = "/tmp/job-14-0-2", open = "/tmp/job-15-0-2";
  write_job(done, 1, 0, "Hello", {"5551"});
  write_job(open, 1, 0, "Hello", {"5552"});
  root_.write("/var/run/unfinished_jobs", done + "\n" + open + "\n");
  {
    HeldReports left_by_the_stopped_process("/var/run/mdmlink_held_reports");
    ASSERT_TRUE(left_by_the_stopped_process.hold("SMSGapi 14 0", done));
  }
  queue().sendqueue_jobs_add_all_unfinished_jobs_file();
  EXPECT_FALSE(root_.exists(done));
  EXPECT_EQ(root_.read("/var/run/unfinished_jobs"), open + "\n");
  EXPECT_NE(root_.syslog().find("Job finished before the restart, its outcome held; not sent again: [" + done + "]"),
            std::string::npos);
  ASSERT_NE(queue().sendqueue_front, nullptr);
  queue().sendqueue_send_next();
  EXPECT_EQ(numbers_sent(), std::vector<std::string>{"5552/1"});
  EXPECT_EQ(queue().sendqueue_front, nullptr);
}
