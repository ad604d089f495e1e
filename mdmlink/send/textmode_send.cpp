// The text-mode sender, and the "AT+CMGS" dialogue that the text-mode and the
// PDU sender share: command, ">" prompt, body, final answer, with attempts,
// congestion waits, waits while the modem may not send, and modem resets.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/logging.h"
#include "common/parsing.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/modem/modem_init.h"
#include "mdmlink/send/send_queue.h"
#include "mdmlink/channel/serial_channel.h"
#include "mdmlink/server/server_channel.h"
#include "mdmlink/send/span_marker.h"

namespace {

constexpr const char* kSource = "send_queue";
constexpr int kAnswerSize = 2048;        // each answer buffer; 2,047 characters collected
constexpr int kMaxAttempts = 3;          // the 4th failed attempt gives up
constexpr int kMaxCongestionWaits = 9;   // the 10th congestion answer gives up
constexpr char kCtrlZ = 26;
constexpr char kEsc = 27;

// Log lines of the dialogue carry the name of the sender that runs it.
#define DLOG(level, fmt, ...)                                                                \
  log_printf(level, "%s: %d: %s: tty[%s]: " fmt, d.source, __LINE__, d.func,                \
             g_mdm.global_ttySX, ##__VA_ARGS__)

// Cancels a started "AT+CMGS": the single ESC byte, straight to the line.
void write_abort(int fd) {
  ssize_t n = ::write(fd, &kEsc, 1);
  (void)n;
}

// The message-log line, from a copy: the logger may cut the text it is given.
void message_log(const char* number, const char* direction, const char* log_name,
                 const char* text) {
  char copy[512];
  const size_t n = strnlen(text, sizeof copy - 1);
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  sms_log(number, direction, log_name, copy);
}

// An answer collected from the modem, handed to the event scan exactly once
// (a received message in it must not be delivered twice).
struct Answer {
  char text[kAnswerSize];
  bool scanned;
  void clear() {
    std::memset(text, 0, sizeof text);
    scanned = false;
  }
  void scan() {
    if (scanned) return;
    scanned = true;
    check_response_for_events(text);
  }
};

// What one attempt of the dialogue leads to.
enum class Step { sent, retry, give_up, give_up_silently };

// The state of one span's dialogue across its attempts.
struct Dialogue {
  const send_dialogue& d;
  int fd;
  Answer prompt;
  Answer answer;
  int attempts = 0;
  int congestion = 0;

  // A counted failure: give up after the 4th, else go on.
  bool attempts_left() { return ++attempts <= kMaxAttempts; }

  Step while_disabled() {
    g_mdm.cmt_enabled = 1;
    DLOG(3, "Modem is in state that doesn't allow sending.");
    if (attempts >= kMaxAttempts) return Step::give_up_silently;
    ++attempts;
    wait_before_retry(60, 60);
    return Step::retry;
  }

  Step after_write_failure() {
    if (!attempts_left()) return Step::give_up;
    DLOG(2, "Reseting modem because of error writing to it.");
    sendqueue_current_ops().reset(fd);
    wait_for_any_CMT(30);
    return Step::retry;
  }

  Step after_missing_prompt(int got) {
    DLOG(3, "No > response received from modem, aborting current attempt. Received Response: [%s]",
         prompt.text);
    write_abort(fd);
    g_mdm.cmt_enabled = 1;
    if (!attempts_left()) return Step::give_up;
    if (got == -2) {
      DLOG(3, "Resetting modem because no response was received from modem.");
      sendqueue_current_ops().reset(fd);
    }
    prompt.scan();
    wait_for_any_CMT(30);
    return Step::retry;
  }

  Step after_final_answer(sendqueue_node* node) {
    const int outcome = classify_send_response(answer.text);
    if (outcome == 1) {
      g_mdm.cmt_enabled = 1;
      ++g_mdm.sent_count;
      message_log(node->send_number, "SENT TO", "sentlog", d.body);
      DLOG(3, "Message was successfully sent.");
      prompt.scan();
      answer.scan();
      return Step::sent;
    }
    if (outcome == 4) {  // congestion: waited out, no attempt used, no abort
      g_mdm.cmt_enabled = 1;
      prompt.scan();
      answer.scan();
      ++congestion;
      DLOG(3, "Current Send try failed due to congestion. Congestion attempt: %d.", congestion);
      if (congestion > kMaxCongestionWaits) return Step::give_up;
      wait_before_retry(60, 60);
      return Step::retry;
    }
    write_abort(fd);
    g_mdm.cmt_enabled = 1;
    prompt.scan();
    answer.scan();
    if (outcome == 2)
      DLOG(3, "Current Send attempt failed due to an error response. response: [%s]", answer.text);
    else
      DLOG(3, "Current Send attempt failed due to an unknown response. response: [%s]", answer.text);
    if (!attempts_left()) return Step::give_up;
    wait_before_retry(30, 30);
    return Step::retry;
  }

  Step attempt(sendqueue_node* node) {
    if (!g_mdm.modem_enabled) return while_disabled();
    prompt.clear();
    answer.clear();
    if (d.log_before_command) DLOG(5, "Write AT+CMGS=<number> to modem");
    if (at_command_write(fd, d.command) < 0) {
      write_abort(fd);
      g_mdm.cmt_enabled = 1;
      return after_write_failure();
    }
    g_mdm.cmt_enabled = 0;  // until the final answer, modem text is not a received message
    const int got = modem_wait_for_expected_response(fd, prompt.text, kAnswerSize - 1, ">", 60, 0);
    if (got < 0) return after_missing_prompt(got);
    const int written = d.body_as_command ? at_command_write(fd, d.body)
                                          : write_bytes_to_modem(fd, d.body, d.body_len);
    if (written < 0) {
      write_abort(fd);
      g_mdm.cmt_enabled = 1;
      prompt.scan();
      return after_write_failure();
    }
    modem_wait_for_expected_response(fd, answer.text, kAnswerSize - 1, "+CMGS:", 30, 0);
    return after_final_answer(node);
  }
};

}  // namespace

int send_attempt_loop(int fd, sendqueue_node* node, const send_dialogue& d) {
  Dialogue dialogue{d, fd, {}, {}};
  dialogue.prompt.clear();
  dialogue.answer.clear();
  Step step;
  do {
    step = dialogue.attempt(node);
  } while (step == Step::retry);
  if (step == Step::sent) return 1;
  if (step == Step::give_up_silently) return -1;  // the modem stayed unable to send
  dialogue.prompt.scan();
  dialogue.answer.scan();
  g_mdm.cmt_enabled = 1;
  message_log(node->send_number, "FAILED TO", "faillog", d.body);
  return -1;
}

int textmode_sendsms(int fd, sendqueue_node* node) {
  MLOG_P(3, "Start textmode_sendsms");
  MLOG_P(3, "declare buffers");
  char out[512];
  std::memset(out, 0, sizeof out);
  MLOG_P(3, "Setup abort");
  MLOG_P(3, "Set message terminator");
  MLOG_P(3,
         "Preparing to send message in Text Mode: number: [%s], sms_text: [%s], sms_len: "
         "%d,span: %d, total_spans: %d, span_len: %d, span_pos: %d, enc: %d, priority: %d",
         node->send_number, node->sms_text, node->sms_len, node->span, node->total_spans,
         node->max_span_len, node->span_pos, node->enctype, node->priority);

  // Cut the span, with its part marker in front when there are several.
  int len = span_cut_length(*node, span_base_reserve(node->enctype, false));
  int marker_len = 0;
  if (node->total_spans >= 2) {
    std::string marker = span_marker(node->enctype, node->span, node->total_spans);
    marker_len = static_cast<int>(marker.size());
    std::memcpy(out, marker.data(), marker.size());
  }
  if (len > 0) std::memcpy(out + marker_len, node->sms_text + node->span_pos, len);
  out[marker_len + len] = kCtrlZ;
  node->last_span_len = len;

  if (!number_within_dialing_limit(node->send_number)) {
    MLOG_P(3, "International dialing number error! Number: [%s]", node->send_number);
    message_log(node->send_number, "FAILED TO", "faillog",
                "International messaging is disabled, message cannot be sent.");
    return -1;
  }
  if (!has_digit(node->send_number)) {
    MLOG_P(3, "Send number is invalid! Number: [%s]", node->send_number);
    return -1;
  }
  lame_imitation_tr(out, '\r', '\n');

  char command[80];
  std::snprintf(command, sizeof command, "%s=%s%s", "AT+CMGS", node->send_number, "\r");
  if (node->enctype != g_mdm.modem_encoding) {
    MLOG_P(3, "Chaing modem to encoding type: %d", node->enctype);
    set_modem_encoding(node->enctype);
  }
  MLOG_P(3, "Start sending message. number: [%s], span: %d of %d, text: [%s], enc: %d, priority: %d",
         node->send_number, node->span, node->total_spans, out, node->enctype, node->priority);

  send_dialogue d{kSource, __func__, command, out, marker_len + len + 1, false, true};
  return send_attempt_loop(fd, node, d);
}
