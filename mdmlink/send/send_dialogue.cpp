// The "AT+CMGS" dialogue that the text-mode and the PDU sender share: command,
// ">" prompt, body, final answer, with attempts, congestion waits, waits while
// the modem may not send, and modem resets. The prompt and the body are one
// exchange: nothing else is written between them; follow-ups queued meanwhile
// ("AT+CNMA" for a message that arrived) go out once the attempt is over, and
// after a sent span once the send loop has recorded it.
#include <cstring>
#include <string>

#include "common/logging.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/modem/modem.h"
#include "mdmlink/send/send_queue.h"

namespace {

constexpr int kAnswerLimit = 2047;       // characters collected of each answer
constexpr int kPromptSeconds = 60;
constexpr int kAnswerSeconds = 30;
constexpr int kMaxAttempts = 3;          // the 4th failed attempt gives up
constexpr int kMaxCongestionWaits = 9;   // the 10th congestion answer gives up

// Log lines of the dialogue carry the name of the sender that runs it.
#define DLOG(level, fmt, ...) \
  log_printf(level, "%s: %d: %s: tty[%s]: " fmt, d.source, __LINE__, d.func, mdm_log_device(), ##__VA_ARGS__)

bool congestion(const at::Answer& a) {
  if (a.final != at::Final::cms_error) return false;
  const int code = at::error_code(a.final_line);
  return code == 42 || code == 512 || code == 513;
}

// What one attempt of the dialogue leads to.
enum class Step { sent, retry, give_up, give_up_silently };

// The state of one span's dialogue across its attempts.
struct Dialogue {
  SendQueue& q;
  Modem& modem;
  AtChannel& ch;
  const send_dialogue& d;
  int attempts = 0;
  int congestion_waits = 0;

  // A counted failure: give up after the 4th, else go on.
  bool attempts_left() { return ++attempts <= kMaxAttempts; }

  Step while_disabled() {
    DLOG(3, "Modem is in state that doesn't allow sending.");
    if (attempts >= kMaxAttempts) return Step::give_up_silently;
    ++attempts;
    q.wait_before_retry(60, 60);
    return Step::retry;
  }

  // The attempt's exchange ends with a cancel.
  void abort() {
    ch.write_abort();
    ch.complete();
  }

  Step after_write_failure() {
    if (!attempts_left()) return Step::give_up;
    DLOG(2, "Reseting modem because of error writing to it.");
    q.ops.reset();
    q.wait_for_any_CMT(30);
    return Step::retry;
  }

  Step after_missing_prompt(int got, const std::string& prompt) {
    DLOG(3, "No > response received from modem, aborting current attempt. Received Response: [%s]", prompt.c_str());
    abort();
    if (!attempts_left()) return Step::give_up;
    if (got == -2) {
      DLOG(3, "Resetting modem because no response was received from modem.");
      q.ops.reset();
    }
    q.wait_for_any_CMT(30);
    return Step::retry;
  }

  Step after_final_answer(sendqueue_node* node, const at::Answer& answer, const std::string& text) {
    const int outcome = classify_send_response(answer);
    if (outcome == 1) {
      ++modem.stats.sent_count;
      message_log(node->send_number, "SENT TO", "sentlog", d.body);
      DLOG(3, "Message was successfully sent.");
      // The send loop records the span before anything else goes to the modem.
      ch.complete_before_follow_ups();
      return Step::sent;
    }
    if (outcome == 4) {  // congestion: waited out, no attempt used, no abort
      ch.complete();
      ++congestion_waits;
      DLOG(3, "Current Send try failed due to congestion. Congestion attempt: %d.", congestion_waits);
      if (congestion_waits > kMaxCongestionWaits) return Step::give_up;
      q.wait_before_retry(60, 60);
      return Step::retry;
    }
    abort();
    if (outcome == 2)
      DLOG(3, "Current Send attempt failed due to an error response. response: [%s]", text.c_str());
    else
      DLOG(3, "Current Send attempt failed due to an unknown response. response: [%s]", text.c_str());
    if (!attempts_left()) return Step::give_up;
    q.wait_before_retry(30, 30);
    return Step::retry;
  }

  Step attempt(sendqueue_node* node) {
    if (!modem.modem_enabled) return while_disabled();
    if (d.log_before_command) DLOG(5, "Write AT+CMGS=<number> to modem");
    if (ch.at_command_write(d.command, {"", "", nullptr, true}) < 0) {
      abort();
      return after_write_failure();
    }
    const int got = ch.wait_for_prompt(kAnswerLimit, kPromptSeconds);
    if (got < 0) return after_missing_prompt(got, ch.collected());
    const int written = d.body_as_command ? ch.at_command_write(d.body) : ch.write_bytes_to_modem(d.body, d.body_len);
    if (written < 0) {
      abort();
      return after_write_failure();
    }
    ch.wait_for_send_answer(kAnswerLimit, kAnswerSeconds);
    const at::Answer answer = ch.answer();
    return after_final_answer(node, answer, ch.collected());
  }
};

}  // namespace

void message_log(const char* number, const char* direction, const char* log_name, const char* text) {
  char copy[512];
  const size_t n = strnlen(text, sizeof copy - 1);
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  sms_log(number, direction, log_name, copy);
}

int classify_send_response(const at::Answer& answer) {
  if (answer.has("+CMGS:") || answer.final == at::Final::ok) return 1;
  if (congestion(answer)) return 4;
  if (answer.final != at::Final::none) return 2;
  return 0;
}

int SendQueue::send_attempt_loop(sendqueue_node* node, const send_dialogue& d) {
  Dialogue dialogue{*this, modem_, channel_, d};
  Step step;
  do {
    step = dialogue.attempt(node);
  } while (step == Step::retry);
  if (step == Step::sent) return 1;
  channel_.complete();
  if (step == Step::give_up_silently) return -1;  // the modem stayed unable to send
  message_log(node->send_number, "FAILED TO", "faillog", d.body);
  return -1;
}
