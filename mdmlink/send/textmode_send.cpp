// The text-mode sender: one span with its part marker, the number checks, the
// character set for the node's encoding, and the "AT+CMGS" dialogue.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/parsing.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/modem/modem.h"
#include "mdmlink/send/send_queue.h"
#include "mdmlink/send/span_marker.h"
#include "mdmlink/server/dialing.h"

namespace {

constexpr const char* kSource = "send_queue";
constexpr char kCtrlZ = 26;

}  // namespace

// Builds one span's body in a local buffer as marker, text and Ctrl-Z, checks the number, matches
// the modem's encoding to the node's, then hands over to send_attempt_loop, whose result it
// returns. It reads span and span_pos but doesn't advance them.
int SendQueue::textmode_sendsms(sendqueue_node* node) {
  MLOG_P(3, "Start textmode_sendsms");
  MLOG_P(3, "declare buffers");
  char out[512];
  // The zero fill ends the body as a C string, which the "%s" in the later log line needs, since
  // only Ctrl-Z is written after the text.
  std::memset(out, 0, sizeof out);
  MLOG_P(3, "Setup abort");
  MLOG_P(3, "Set message terminator");
  MLOG_P(3,
         "Preparing to send message in Text Mode: number: [%s], sms_text: [%s], sms_len: "
         "%d,span: %d, total_spans: %d, span_len: %d, span_pos: %d, enc: %d, priority: %d",
         node->send_number, node->sms_text, node->sms_len, node->span, node->total_spans, node->max_span_len,
         node->span_pos, node->enctype, node->priority);

  // Cut the span, with its part marker in front when there are several.
  const int len = span_cut_length(*node, span_base_reserve(node->enctype, false));
  int marker_len = 0;
  if (node->total_spans >= 2) {
    const std::string marker = span_marker(node->enctype, node->span, node->total_spans);
    marker_len = static_cast<int>(marker.size());
    std::memcpy(out, marker.data(), marker.size());
  }
  if (len > 0) std::memcpy(out + marker_len, node->sms_text + node->span_pos, len);
  // With enctype 0, max_span_len 160 and 300 bytes without escape pairs, span 1 of 2 is the 6-byte
  // "(1of2)" plus 154 bytes of text, so Ctrl-Z lands at out[160]; span 2 carries the other 146.
  out[marker_len + len] = kCtrlZ;
  // Set before the number checks, so a refused number leaves it updated too.
  node->last_span_len = len;

  if (!dialing_.number_within_dialing_limit(node->send_number)) {
    MLOG_P(3, "International dialing number error! Number: [%s]", node->send_number);
    message_log(node->send_number, "FAILED TO", "faillog", "International messaging is disabled, message cannot be sent.");
    return kSendNumberRefused;
  }
  if (!has_digit(node->send_number)) {
    MLOG_P(3, "Send number is invalid! Number: [%s]", node->send_number);
    return kSendNumberRefused;
  }
  lame_imitation_tr(out, '\r', '\n');

  char command[80];
  std::snprintf(command, sizeof command, "%s=%s%s", "AT+CMGS", node->send_number, "\r");
  // Stays below both refusals so that a refused number causes no encoding change on the modem.
  if (node->enctype != modem_.modem_encoding) {
    MLOG_P(3, "Chaing modem to encoding type: %d", node->enctype);
    modem_.set_modem_encoding(node->enctype);
  }
  MLOG_P(3, "Start sending message. number: [%s], span: %d of %d, text: [%s], enc: %d, priority: %d",
         node->send_number, node->span, node->total_spans, out, node->enctype, node->priority);

  // The length counts marker, text and the one Ctrl-Z byte. The struct only points at the local
  // command and out, so it must not outlive this call.
  const send_dialogue d{kSource, __func__, command, out, marker_len + len + 1, false, true};
  return send_attempt_loop(node, d);
}
