// The channel's command policies: a fire-and-check command, and the command
// with retries (attempts, extra writes, busy answers).
#include <syslog.h>

#include <string>

#include "common/platform.h"
#include "mdmlink/channel/at_channel.h"
#include "mdmlink/channel/mdmlog.h"

// Sends a command again until the modem answers "OK" or the tries are used up. Both retrying
// methods share command_with_retries, which writes, waits for the final result, copies what it
// needs and ends the exchange before deciding on another round. issue_command_to_modem makes a
// single read per try and returns no result. Since complete() ends each of these rounds, queued
// follow-ups may run between them.
static constexpr const char* kSource = "utilities";

namespace {

constexpr int kAnswerSize = 2048;          // one answer: at most 2047 characters
constexpr int kCommandTimeout = 30;        // answer wait of a command with retries
constexpr int kCommandAttempts = 4;
constexpr int kWriteTries = 4;             // the first write and up to 3 more
constexpr double kWriteRetryPause = 5;
constexpr int kBusyLimit = 30;             // the 30th busy answer fails the command
constexpr double kBusyPause = 10;
constexpr int kSimpleTries = 3;
constexpr int kBusyCode = 515;             // "+CME ERROR: 515": busy, try later

void syslog_debug(const std::string& text) { platform::syslog_line(LOG_DEBUG, text.c_str()); }

// Only the "+CME ERROR:" form counts; "+CMS ERROR: 515" is an ordinary failure.
bool busy(const at::Answer& a) { return a.final == at::Final::cme_error && at::error_code(a.final_line) == kBusyCode; }

// The retry policy of the two command routines; `verbose` selects the log
// lines of issue_command_and_wait_for_OK, whose name they carry.
int command_with_retries(AtChannel& ch, const char* command, std::string* answer, int size, bool verbose) {
  static constexpr const char* kFunc = "issue_command_and_wait_for_OK";
  const char* func = verbose ? kFunc : "issue_command_and_return_OK_response";
  int attempts = 0;
  int busy_answers = 0;
  for (;;) {
    if (attempts >= kCommandAttempts) {
      NAMED_LOG_P(func, 3, "Error sending commad to modem:[%s].\n", command);
      return -1;
    }
    // Four failed writes, with three pauses of 5 seconds between them, end the whole routine;
    // attempts still left are not used. The count starts afresh with each attempt.
    for (int writes = 1; ch.at_command_write(command) != 0; ++writes) {
      if (writes >= kWriteTries) {
        ch.complete();
        return -1;
      }
      if (verbose) NAMED_LOG_P(func, 3, "Error writing commad to modem:[%s]. Will try again\n", command);
      platform::sleep_for(kWriteRetryPause);
    }
    const bool ok = ch.wait_for_response(size, kCommandTimeout) >= 0;
    // Each round overwrites *answer, so after a failure it holds the last answer's text; if no
    // write succeeded it is left untouched.
    if (answer != nullptr) *answer = ch.answer().text().substr(0, static_cast<size_t>(size));
    // Verdict and text are taken before complete(), since a follow-up's own command would replace
    // them in the channel.
    const bool was_busy = busy(ch.answer());
    const std::string collected = ch.collected();
    ch.complete();
    if (ok) {
      if (verbose) NAMED_LOG_P(func, 3, "Response:[%s].\n", collected.c_str());
      return 0;
    }
    NAMED_LOG_P(func, 5, "Buff: [%s]", collected.c_str());
    if (was_busy) {
      NAMED_LOG_P(func, 4, "Modem Busy. Retry: %d", busy_answers);
      // Busy answers leave attempts alone and are not reset by other failures: the 30th returns at
      // once, after 29 pauses of 10 seconds.
      if (++busy_answers >= kBusyLimit) return -1;
      platform::sleep_for(kBusyPause);
      continue;
    }
    if (verbose) NAMED_LOG_P(func, 3, "Response timed out.\n");
    ++attempts;
  }
}

}  // namespace

void AtChannel::issue_command_to_modem(const char* command) {
  for (int attempt = 0; attempt < kSimpleTries; ++attempt) {
    const bool written = write_line(command).ok();
    syslog_debug(std::string("debug: ") + kSource + ": " + __func__ + ": Sent cmd:[" + command + "]");
    livelog(command, "SEND");
    if (written) {
      platform::sleep_for(1);
      // An answer still incomplete after this one read counts as a failed try, so a slow modem may
      // get the command three times.
      if (read_now(kAnswerSize) > 0) {
        livelog(last_read_.c_str(), "RECV");
        if (answer().final == at::Final::ok) {
          syslog_debug(std::string("debug: ") + kSource + ": " + __func__ + ": modem response:[" + last_read_ +
                       "], tty:[" + mdm_log_device() + "]");
          complete();
          return;
        }
      }
    }
    complete();
  }
}

int AtChannel::issue_command_and_wait_for_OK(const char* command) {
  MLOG_P(3, "Command:[%s].\n", command);
  return command_with_retries(*this, command, nullptr, kAnswerSize - 1, true);
}

int AtChannel::issue_command_and_return_OK_response(const char* command, std::string* answer, int size) {
  // With a smaller size wait_for_response would fail at once, and the loop would send the command
  // four times without reading an answer.
  if (answer == nullptr || size < 3) return -1;
  return command_with_retries(*this, command, answer, size, false);
}
