// The report of a decoded PDU: PDU_parse_msg_data logs the decoder's result,
// writes the receive log line and sends the datagram to the server.
#include <string>

#include "common/encoding.h"
#include "common/logging.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/modem/modem.h"
#include "mdmlink/pdu/pdu_codec.h"
#include "mdmlink/receive/reception.h"
#include "mdmlink/server/server_link.h"

static constexpr const char* kSource = "PDU";

int Reception::PDU_parse_msg_data(const char* pdu, int /*length: the text is read to its end*/) {
  if (pdu == nullptr) {
    MLOG_P(3, "Error parsing PDU data!");
    return -1;
  }
  MLOG_P(5, "Recv PDU message data to parese:[%s]", pdu);
  PduDeliver msg;
  last_pdu_status_ = pdu_decode_deliver(pdu, read_sevenbit_charset(), &msg);
  switch (last_pdu_status_) {
    case PduDecodeStatus::ok:
      break;
    case PduDecodeStatus::compressed:
      MLOG_P(5, "data_coding: %#X", static_cast<unsigned>(msg.data_coding));
      return 0;
    case PduDecodeStatus::mms:
      MLOG_P(3, "MMS message found, ignoring...");
      return 0;
    case PduDecodeStatus::bad_text:
      MLOG_P(3, "Error parsing sms text.");
      MLOG_P(3, "Error parsing PDU data!");
      return -1;
    case PduDecodeStatus::too_long:
      MLOG_P(3, "User data length %d is longer than any valid message, refused.", msg.user_data_length);
      MLOG_P(3, "Error parsing PDU data!");
      return -1;
    case PduDecodeStatus::truncated:
      MLOG_P(3, "PDU data ends before the message it announces.");
      MLOG_P(3, "Error parsing PDU data!");
      return -1;
    case PduDecodeStatus::wrong_type:
      MLOG_P(3, "Error parsing PDU data!");
      return -1;
  }
  if (msg.sender.empty() && msg.address_length + 2 > kPduSenderSize)
    MLOG_P(3, "Sender of %d digits does not fit, sender left empty.", msg.address_length);
  if (msg.header_left_no_text) MLOG_P(4, "User data header leaves no room for text, text is empty.");
  const std::string datagram = pdu_deliver_datagram(modem_.modem_index, msg);
  if (datagram.empty()) {  // cannot happen within the length limits
    MLOG_P(3, "Error parsing PDU data!");
    return -1;
  }
  MLOG_P(3, "Send Message to SMS Server:[%s]", datagram.c_str());
  std::string text = msg.text;  // sms_log cuts it at "OK"
  sms_log(msg.sender.c_str(), "RECV FROM", "recvlog", text.data());
  if (server_.msgcore_send_message(datagram.c_str()) < 0) {
    // Neither sent nor kept: an error, so that it is not acknowledged or deleted.
    MLOG_P(3, "Message not handed to msgcore.");
    return -1;
  }
  ++modem_.stats.received_count;
  return 1;
}
