// The PDU sender: one span built as an SMS-SUBMIT and sent with "AT+CMGS"
// and its octet count, through the dialogue the text-mode sender uses.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/logging.h"
#include "mdmlink/pdu/PDU.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/send/send_queue.h"

namespace {

constexpr const char* kSource = "PDU";
constexpr int kPduBufferSize = 512;  // 511 usable

}  // namespace

int PDU_sendsms(int fd, sendqueue_node* node) {
  const char* text = node->sms_text ? node->sms_text : "";
  MLOG_P(5, "Received Pointer: p_sendnode address: %p", static_cast<void*>(node));
  MLOG_P(5, "Received Pointer: p_sendnode->sms_text: [%s], address: %p", text,
         static_cast<void*>(node->sms_text));
  MLOG_P(5,
         "Preparing to Send PDU message, number: [%s], span: %d of %d,  entire text: [%s], enc: "
         "%d, priority: %d",
         node->send_number, node->span, node->total_spans, text, node->enctype, node->priority);

  char pdu[kPduBufferSize];
  std::memset(pdu, 0, sizeof pdu);
  if (PDU_format_data(pdu, kPduBufferSize - 1, node) != 1 || pdu[0] == '\0') {
    MLOG_P(2, "Error creating PDU data for message. Number: [%s], Text: [%s], Enc: %d",
           node->send_number, text, node->enctype);
    char reason[] = "Error creating message PDU data.";
    sms_log(node->send_number, "FAILED TO", "faillog", reason);
    return -1;
  }
  // Octets after the service-centre part: the hexadecimal text with its
  // Ctrl-Z, halved, less the one "00" octet in front.
  const int length = static_cast<int>(std::strlen(pdu)) / 2 - 1;
  char command[32];
  std::snprintf(command, sizeof command, "%s=%d%s", "AT+CMGS", length, "\r");

  send_dialogue d{kSource, __func__, command, pdu, static_cast<int>(std::strlen(pdu)), true, false};
  return send_attempt_loop(fd, node, d);
}
