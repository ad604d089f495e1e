// Jobs through the real modem process and the simulated modem: outcome
// reports, congestion, a disabled modem, a restart in the middle of a queue,
// the priority order and stored broadcasts.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/integration/send_gateway.h"

using sendit::Gateway;
using sendit::sent_fields;

namespace {

// Recipients in the order of the simulator's list. A line without a "da" field gives an empty
// string, so the result keeps one entry per sent message and a comparison also checks how many
// went out.
std::vector<std::string> sent_numbers(Gateway& gw) {
  std::vector<std::string> out;
  for (const auto& line : gw.sent()) out.push_back(sent_fields(line)["da"]);
  return out;
}

std::vector<std::string> sent_texts(Gateway& gw) {
  std::vector<std::string> out;
  for (const auto& line : gw.sent()) out.push_back(sent_fields(line)["text"]);
  return out;
}

// The last n reports.
std::vector<std::string> last_reports(const Gateway& gw, size_t n) {
  auto all = gw.reports();
  // The size check keeps end() - n from reaching before begin(). With four reports and n = 2 the
  // first two go; with fewer than n the list stays whole, and the caller's comparison fails
  // showing what did arrive.
  if (all.size() > n) all.erase(all.begin(), all.end() - n);
  return all;
}

// Real seconds, while the sandbox runs at kScale: callers divide a simulated period by kScale
// before comparing.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(SendJobs, SecondOfThreeRecipientsFails) {
  Gateway gw;
  ASSERT_TRUE(gw.start());
  // Every attempt for the second number goes without a prompt.
  ASSERT_EQ(gw.sim_.command("fault noprompt 4 AT+CMGS=5552222"), "OK");
  // The file name carries the job's id and, as its last number, its priority: three-7-0-2 is id 7
  // at priority 2. The id comes back in the report.
  gw.job("/tmp/three-7-0-2", {"5551111", "5552222", "5553333"}, "to three");
  gw.announce("api /tmp/three-7-0-2");
  // The awaited text leaves out the outcome number, so a wrong outcome shows up in the comparison
  // below instead of as a timeout.
  ASSERT_TRUE(gw.wait_report("SMSGapi 7", 120)) << gw.box_.log_of("mdmlink");
  EXPECT_EQ(last_reports(gw, 2), (std::vector<std::string>{"P_JB", "SMSGapi 7 1"}));
  // The failure in the middle neither stops the job nor changes the order: the third number is
  // still served.
  EXPECT_EQ(sent_numbers(gw), (std::vector<std::string>{"5551111", "5553333"}));
  // One line from the sender (its outgoing text) and one for the whole message.
  EXPECT_EQ(gw.box_.syslog_count("faillog: [FAILED TO] : 5552222"), 2u);
  EXPECT_EQ(gw.box_.syslog_count("sentlog: [SENT TO] : 5551111"), 1u);
  EXPECT_EQ(gw.box_.syslog_count("sentlog: [SENT TO] : 5553333"), 1u);
}

TEST(SendJobs, CongestionIsWaitedOutWithoutUsingAttempts) {
  Gateway gw;
  ASSERT_TRUE(gw.start());
  // Five congestion answers would exhaust four attempts if they counted.
  ASSERT_EQ(gw.sim_.command("fault congested 5 AT+CMGS"), "OK");
  gw.job("/tmp/busy-8-0-2", {"5551234"}, "through congestion");
  gw.announce("api /tmp/busy-8-0-2");
  ASSERT_TRUE(gw.wait_report("SMSGapi 8", 120)) << gw.box_.log_of("mdmlink");
  EXPECT_EQ(gw.reports().back(), "SMSGapi 8 0");
  EXPECT_EQ(sent_texts(gw), std::vector<std::string>{"through congestion"});
  EXPECT_EQ(gw.box_.syslog_count("Current Send try failed due to congestion. Congestion attempt: 5."),
            1u);
  // Congestion is logged with its own counter; this line would appear if a congestion answer had
  // been taken for a failed attempt.
  EXPECT_EQ(gw.box_.syslog_count("Current Send attempt failed"), 0u);
  size_t cmgs = 0;
  for (const auto& c : gw.sim_.commands())
    if (c.rfind("AT+CMGS=", 0) == 0) ++cmgs;
  // Five commands answered with congestion plus the one that went through.
  EXPECT_EQ(cmgs, 6u);
}

TEST(SendJobs, DisabledModemGivesTheJobUpAfter360Seconds) {
  Gateway gw;
  ASSERT_TRUE(gw.start());
  ASSERT_EQ(gw.sim_.command("sim drop 0"), "OK");
  // The job must not be announced before the modem is known to be disabled, or it could be sent at
  // once.
  ASSERT_TRUE(gw.box_.wait_syslog("Received a +WIND: 0. Disabling the modem.", 10));
  const auto dropped = std::chrono::steady_clock::now();
  gw.job("/tmp/nosim-21-0-2", {"5551234"}, "never sent");
  gw.announce("api /tmp/nosim-21-0-2");
  ASSERT_TRUE(gw.wait_report("SMSGapi 21", 60)) << gw.box_.log_of("mdmlink");
  // At scale 50 the 360 seconds last 7.2 real ones; the bound is 355 / 50 = 7.1. The slack is
  // needed because the clock here starts after the log line was noticed, a little later than the
  // modem was disabled.
  EXPECT_GE(seconds_since(dropped), 355.0 / sendit::kScale);
  EXPECT_EQ(last_reports(gw, 2), (std::vector<std::string>{"P_JB", "SMSGapi 21 4"}));
  EXPECT_EQ(gw.box_.syslog_count("Allow Send period timed out. Fail message."), 1u);
  EXPECT_TRUE(gw.sent().empty());
  // The job file goes after the report, so its removal is polled for rather than checked once.
  EXPECT_TRUE(harness::Sandbox::wait_for([&] { return !gw.box_.exists("/tmp/nosim-21-0-2"); }, 10));
}

TEST(SendJobs, RestartInTheMiddleOfAQueueReloadsTheUnfinishedJobs) {
  Gateway gw;
  ASSERT_TRUE(gw.start());
  // Without a SIM the jobs stay queued, which leaves all three unfinished when the process stops.
  ASSERT_EQ(gw.sim_.command("sim drop 0"), "OK");
  ASSERT_TRUE(gw.box_.wait_syslog("Received a +WIND: 0. Disabling the modem.", 10));
  gw.job("/tmp/ra-31-0-2", {"5551001", "5551002"}, "first job");
  gw.job("/tmp/rb-0-3", {"5551003"}, "second job");
  gw.job("/tmp/rc-32-0-2", {"5551004"}, "third job");
  gw.announce("api /tmp/ra-31-0-2");
  // This job has no id in its name, so no SMSGapi report is expected for it; its text and number
  // in the sent list show that it ran.
  gw.announce("/tmp/rb-0-3");
  gw.announce("ISABROADCASTTRIGGER 0 /tmp/rc-32-0-2");
  // The list holds one path per line in the order of announcement, not of priority. Waiting for
  // all three lines before the stop makes sure that no announcement is still on its way.
  const std::string expected_list = "/tmp/ra-31-0-2\n/tmp/rb-0-3\n/tmp/rc-32-0-2\n";
  ASSERT_TRUE(harness::Sandbox::wait_for(
      [&] { return gw.box_.read_file("/var/run/unfinished_jobs") == expected_list; }, 10))
      << gw.box_.read_file("/var/run/unfinished_jobs");
  EXPECT_EQ(gw.stop(), 0);
  // With nothing sent by the first process, whatever the simulator lists later comes from the
  // reloaded jobs.
  EXPECT_TRUE(gw.sent().empty());

  ASSERT_EQ(gw.sim_.command("sim restore"), "OK");
  // start() counts the reload lines before it launches the process, so the line logged by the
  // first process can't satisfy this wait.
  ASSERT_TRUE(gw.start());
  // Job 32 is the last in sending order, so its report means that the other two have been handled.
  ASSERT_TRUE(gw.wait_report("SMSGapi 32", 120)) << gw.box_.log_of("mdmlink");
  EXPECT_EQ(last_reports(gw, 5),
            (std::vector<std::string>{"P_JB", "P_JB", "SMSGapi 31 0", "P_JB", "SMSGapi 32 0"}));
  // Priority 3 first, then the two of priority 2 in the order of the list.
  EXPECT_EQ(sent_texts(gw),
            (std::vector<std::string>{"second job", "first job", "first job", "third job"}));
  EXPECT_EQ(sent_numbers(gw),
            (std::vector<std::string>{"5551003", "5551001", "5551002", "5551004"}));
  EXPECT_TRUE(harness::Sandbox::wait_for(
      [&] { return gw.box_.read_file("/var/run/unfinished_jobs").empty(); }, 10))
      << gw.box_.read_file("/var/run/unfinished_jobs");
  for (const char* path : {"/tmp/ra-31-0-2", "/tmp/rb-0-3", "/tmp/rc-32-0-2"})
    EXPECT_TRUE(harness::Sandbox::wait_for([&] { return !gw.box_.exists(path); }, 10)) << path;
}

TEST(SendJobs, HigherPrioritiesGoFirst) {
  Gateway gw;
  ASSERT_TRUE(gw.start());
  ASSERT_EQ(gw.sim_.command("sim drop 0"), "OK");
  ASSERT_TRUE(gw.box_.wait_syslog("Received a +WIND: 0. Disabling the modem.", 10));
  // The last number in each name is the priority, 3 being the highest. The announcements mix the
  // priorities, so sending in order of arrival would give a different list.
  const char* jobs[][2] = {{"/tmp/pa-41-0-1", "low"},      {"/tmp/pb-42-0-2", "normal one"},
                           {"/tmp/pc-43-0-3", "high"},     {"/tmp/pd-44-0-2", "normal two"},
                           {"/tmp/pe-45-0-3", "high two"}};
  for (auto& job : jobs) {
    gw.job(job[0], {"5551234"}, job[1]);
    gw.announce(std::string("api ") + job[0]);
  }
  // The SIM may come back only once the last announced job is queued; otherwise a job could leave
  // before a more urgent one has arrived.
  ASSERT_TRUE(harness::Sandbox::wait_for(
      [&] { return gw.box_.syslog_count("Adding SMS to queue: msg_id: 45") == 1; }, 10));
  ASSERT_EQ(gw.sim_.command("sim restore"), "OK");
  ASSERT_TRUE(gw.wait_report("SMSGapi 41", 120)) << gw.box_.log_of("mdmlink");
  // Within one priority the order of arrival holds: "high" before "high two", "normal one" before
  // "normal two".
  EXPECT_EQ(sent_texts(gw), (std::vector<std::string>{"high", "high two", "normal one",
                                                      "normal two", "low"}));
}

TEST(SendJobs, StoredBroadcastIsSentAndReported) {
  Gateway gw;
  ASSERT_TRUE(gw.start());
  gw.job("/tmp/x-7-0-2", {"5551111", "5552222"}, "broadcast text");
  // Announced without the "api" word, the job is still reported as SMSGapi, with the id from its
  // file name.
  gw.announce("ISABROADCASTTRIGGER 0 /tmp/x-7-0-2");
  ASSERT_TRUE(gw.wait_report("SMSGapi 7", 60)) << gw.box_.log_of("mdmlink");
  EXPECT_EQ(last_reports(gw, 2), (std::vector<std::string>{"P_JB", "SMSGapi 7 0"}));
  EXPECT_EQ(sent_numbers(gw), (std::vector<std::string>{"5551111", "5552222"}));
  EXPECT_TRUE(harness::Sandbox::wait_for([&] { return !gw.box_.exists("/tmp/x-7-0-2"); }, 10));
  // Read once, without polling: the list line has to be gone by the time the job file is.
  EXPECT_EQ(gw.box_.read_file("/var/run/unfinished_jobs"), "");
}

// An 8-bit job with a zero byte goes out whole: the job file's length counts.
TEST(SendJobs, ZeroByteInAnEightBitJobIsSentWithTheRest) {
  Gateway gw("pdu-status=enable\n");
  ASSERT_TRUE(gw.start());
  // The explicit length is needed: built from the bare literal, the string would end at the zero
  // byte after "ab". The seven bytes are a, b, zero, c, d, e, f.
  gw.job("/tmp/zero-5-0-2", {"5551111"}, std::string("ab\0cdef", 7), 1);
  gw.announce("api /tmp/zero-5-0-2");
  ASSERT_TRUE(gw.wait_report("SMSGapi 5", 60)) << gw.box_.log_of("mdmlink");
  EXPECT_EQ(last_reports(gw, 1), std::vector<std::string>{"SMSGapi 5 0"});
  ASSERT_EQ(gw.sent().size(), 1u);
  // Two hex digits per byte, 14 in all, with the zero byte as the 00 after 6162.
  EXPECT_EQ(sent_fields(gw.sent()[0])["data"], "61620063646566");
}

// The modem's terminal goes away and a new one comes up at the device path:
// the modem process closes the dead descriptor, opens the port again, resets
// the modem behind it and goes on sending.
TEST(SendJobs, VanishedTerminalIsOpenedAgainAndTheModemReset) {
  Gateway gw;
  ASSERT_TRUE(gw.start());
  // Taken before the terminal vanishes, so that resets logged during start-up don't count as the
  // recovery.
  const size_t resets = gw.box_.syslog_count("Calling resetmodem");
  ASSERT_EQ(gw.sim_.command("vanish 30"), "OK");
  ASSERT_TRUE(gw.box_.wait_syslog("Modem line lost", 30)) << gw.box_.log_of("mdmlink");
  ASSERT_TRUE(gw.box_.wait_syslog("Serial port opened again. Calling resetmodem", 60)) << gw.box_.log_of("mdmlink");
  EXPECT_GT(gw.box_.syslog_count("Calling resetmodem"), resets);

  gw.job("/tmp/after-6-0-2", {"5551111"}, "after the line came back");
  gw.announce("api /tmp/after-6-0-2");
  ASSERT_TRUE(gw.wait_report("SMSGapi 6", 120)) << gw.box_.log_of("mdmlink");
  EXPECT_EQ(last_reports(gw, 1), std::vector<std::string>{"SMSGapi 6 0"});
  // Exactly one entry: the recovery must neither lose the job nor send it twice.
  EXPECT_EQ(sent_texts(gw), std::vector<std::string>{"after the line came back"});
  // No writing to the dead line for ever.
  EXPECT_LT(gw.box_.syslog_count("Error writing command to modem"), 5u);
}

// Killed in the middle of a job, the modem process comes back to it after the
// recipients already sent: none of them gets the message twice.
TEST(SendJobs, JobReloadedAfterAKillSkipsTheRecipientsAlreadySent) {
  Gateway gw;
  ASSERT_TRUE(gw.start());
  // Missing prompts hold the job at the second number, which gives the kill a known place: the
  // first recipient is done, the third not begun.
  ASSERT_EQ(gw.sim_.command("fault noprompt 4 AT+CMGS=5552222"), "OK");
  gw.job("/tmp/kill-21-0-2", {"5551111", "5552222", "5553333"}, "once each");
  gw.announce("api /tmp/kill-21-0-2");
  ASSERT_TRUE(gw.sim_.wait_for_command("AT+CMGS=5552222", 60)) << gw.box_.log_of("mdmlink");
  // SIGKILL leaves the process no chance to save anything, so what the next one knows must already
  // be on disk. The expected status is 128 + 9 = 137.
  EXPECT_EQ(gw.box_.stop(gw.mdm_, SIGKILL), 128 + SIGKILL);
  // The process was stopped through the box and not through gw.stop(), so mdm_ is reset by hand;
  // otherwise the destructor could stop a process that is already gone.
  gw.mdm_ = -1;
  // With the fault still set, the second number could use up its attempts again and the job would
  // not end with outcome 0.
  ASSERT_EQ(gw.sim_.command("fault clear"), "OK");

  ASSERT_TRUE(gw.start());
  ASSERT_TRUE(gw.wait_report("SMSGapi 21", 120)) << gw.box_.log_of("mdmlink");
  EXPECT_EQ(last_reports(gw, 1), std::vector<std::string>{"SMSGapi 21 0"});
  // The simulator ran through both processes, so this list covers both: a repeated 5551111 would
  // appear as a fourth entry.
  EXPECT_EQ(sent_numbers(gw), (std::vector<std::string>{"5551111", "5552222", "5553333"}));
  // The job's files go right after its report.
  EXPECT_TRUE(harness::Sandbox::wait_for([&] { return !gw.box_.exists("/tmp/kill-21-0-2.progress"); }, 5));
}
