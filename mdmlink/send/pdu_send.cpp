// The PDU sender: one span built as an SMS-SUBMIT (PDU_format_data, the
// logging and number-checking wrapper of the pure encoder) and sent with
// "AT+CMGS" and its octet count, through the dialogue the text-mode sender uses.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/logging.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/pdu/pdu_codec.h"
#include "mdmlink/send/send_queue.h"
#include "mdmlink/send/span_marker.h"
#include "mdmlink/server/dialing.h"

namespace {

constexpr const char* kSource = "PDU";
// PDU_format_data refuses a smaller buffer outright. A larger one is still measured against the
// finished PDU.
constexpr int kMinOutputSize = 200;
constexpr int kPduBufferSize = 512;  // 511 usable
constexpr char kCtrlZ = 26;

}  // namespace

// A message that fits one span is never joined, even with combining switched on, so it gets
// neither header nor marker.
bool pdu_span_joined(const sendqueue_node& node) { return node.pdu_combine_send == 1 && node.total_spans > 1; }

// sendqueue_node_calc_spans counted total_spans with a reserve from the same span_base_reserve.
// For a multi-span text both must agree, or the cuts made here would not use up the text in the
// counted number of spans.
int pdu_span_text_length(const sendqueue_node& node) {
  const int base = span_base_reserve(node.enctype, pdu_span_joined(node));
  return span_cut_length(node, base);
}

// Returns 1, or -1 for a null argument or a short buffer. The leading plus is lost in the result;
// the PDU itself is encoded from node->send_number, which still has it.
int PDU_format_phonenumber(const char* number, char* out, int out_size) {
  if (number == nullptr || out == nullptr) return -1;
  const char* digits = number;
  if (digits[0] == '+') {
    MLOG_P(5, "Found leading + sign in phone number. Skip plus sign.");
    ++digits;
  }
  const int count = static_cast<int>(std::strlen(digits));
  // Room for the digits, the filler an odd count needs once swapped in pairs, and the terminator:
  // 5 digits take 6 characters and a zero, 7 bytes.
  if (out_size < count + 2) {
    MLOG_P(5, "Error, formated number buffer too small!");
    return -1;
  }
  // The copy below brings no terminator; these zeros supply it.
  std::memset(out, 0, static_cast<size_t>(out_size));
  MLOG_P(5, "format phonenumber: [%s], len[%d], offset[%d]", number, count, static_cast<int>(digits - number));
  const std::string swapped = pdu_swap_digits(digits);
  std::memcpy(out, swapped.data(), swapped.size());
  MLOG_P(5, "formated_number: [%s]", out);
  return 1;
}

namespace {

// The steps below are PDU_format_data's own: their lines carry its name.
#define DATA_LOG(level, fmt, ...) NAMED_LOG_P("PDU_format_data", level, fmt, ##__VA_ARGS__)

// The dialing checks of step 1: 1 when the (normalised) number may be used.
int check_number(const DialingLimit& dialing, sendqueue_node* node) {
  if (dialing.number_within_dialing_limit(node->send_number) == 0) {
    DATA_LOG(2, "Message failed to send, International dialing number failure: [%s]", node->send_number);
    char text[] = "International messaging is disabled, message cannot be sent.";
    sms_log(node->send_number, "FAILED TO", "faillog", text);
    return 0;
  }
  if (!has_digit(node->send_number)) {
    DATA_LOG(2, "Message failed to send, Invalid phone number: [%s]", node->send_number);
    return 0;
  }
  return 1;
}

void log_span_layout(const sendqueue_node* node, int len) {
  if (node->total_spans > 1) DATA_LOG(5, "Multi-span message. Adjust text length. Text length: %d", len);
  DATA_LOG(5, "Span's text length: %d, max span length: %d", len, node->max_span_len);
  DATA_LOG(5, "Format message for PDU send. number: [%s]", node->send_number);
  if (node->span_pos == 0) {
    DATA_LOG(5, "Format message for PDU send. span_pos: [NULL]");
  } else {
    DATA_LOG(5, "Format message for PDU send. span_pos: [%d]", node->span_pos);
  }
  DATA_LOG(4, "pdu_combine_send: %d", node->pdu_combine_send);
}

void log_fields(const sendqueue_node* node) {
  char address[64];
  if (node->send_number[0] == '+') DATA_LOG(5, "Found leading + sign in phone number. Reduce number length.");
  PDU_format_phonenumber(node->send_number, address, sizeof address);
  if (node->total_spans <= 1) {
    DATA_LOG(5, "Not multi-span. Add user data length.");
    return;
  }
  DATA_LOG(5, "Multi-span message. Spans: %d, Total Spans: %d", node->span, node->total_spans);
  if (pdu_span_joined(*node)) {
    DATA_LOG(5, "Use UDH to combine spans.");
  } else {
    DATA_LOG(5, "No UDH, add (1of3).");
  }
}

}  // namespace

// Returns 1 with the PDU and its Ctrl-Z in out, 0 when the number is refused, -1 for every other
// failure. The caller must keep 0 and -1 apart, because the send loop skips the modem reset for a
// refused number.
int SendQueue::PDU_format_data(char* out, int out_size, sendqueue_node* node) {
  if (out == nullptr || node == nullptr) return -1;
  // The number may come from a job file as raw bytes, and the checks and log lines below read it
  // as a terminated string.
  node->send_number[sizeof node->send_number - 1] = '\0';
  if (check_number(dialing_, node) != 1) return 0;
  const int len = pdu_span_text_length(*node);
  log_span_layout(node, len);
  if (out_size < kMinOutputSize) return -1;
  std::memset(out, 0, static_cast<size_t>(out_size));
  // Must come before the view of the text is formed. With sms_len 320, a span at 306 may hold 14
  // characters but not 15. An empty span passes even without a text.
  if (node->span_pos < 0 || node->span_pos + len > node->sms_len || (len > 0 && node->sms_text == nullptr)) {
    MLOG_P(3, "Error, span outside the message text. span_pos: %d, send_len: %d, sms_len: %d", node->span_pos,
           len, node->sms_len);
    return -1;
  }
  if (log_level_enabled(5)) log_fields(node);  // formats the address for its lines only
  // The send loop adds this to span_pos once the span is sent. A joined 7-bit text of 320
  // characters, with no escape pair at a cut, goes out as 153, 153 and 14, starting at 0, 153 and
  // 306. The marker is not counted, as it is not part of sms_text.
  node->last_span_len = len;
  const std::string_view text(node->sms_text ? node->sms_text + node->span_pos : "", static_cast<size_t>(len));
  MLOG_P(5, "Copy span's text to buffer. sms_text: [%s], span_pos: %d, send_len: %d",
         node->sms_text ? node->sms_text : "", node->span_pos, len);
  // Only unjoined spans of a longer message carry a visible marker; joined ones are ordered by the
  // reference and span numbers set below.
  const std::string marker = node->total_spans > 1 && !pdu_span_joined(*node)
                                 ? span_marker(node->enctype, node->span, node->total_spans)
                                 : std::string();
  if (node->enctype == 0 && log_level_enabled(5))
    MLOG_P(5, "pack message to 7 bit data. Message: [%s]", (marker + std::string(text)).c_str());

  PduSubmitSpan span;
  span.number = node->send_number;
  span.enctype = node->enctype;
  span.joined = pdu_span_joined(*node);
  // One reference serves all spans of a message, for it is drawn once when the spans are
  // calculated; the receiving phone groups the parts by it.
  span.ref = node->span_pdu_ref;
  span.span = node->span;
  span.total_spans = node->total_spans;
  span.marker = marker;
  span.text = text;
  const std::string pdu = pdu_encode_submit(span);
  // The PDU, its Ctrl-Z and the terminator must fit: never write past the buffer.
  if (pdu.empty() || static_cast<int>(pdu.size()) + 2 > out_size) {
    MLOG_P(3, "Error, PDU cannot be built in the buffer. PDU length: %d, buffer size: %d",
           static_cast<int>(pdu.size()), out_size);
    return -1;
  }
  // The zeroed buffer already holds the terminator after the Ctrl-Z. With 511 bytes offered, the
  // longest PDU accepted is 509 characters.
  std::memcpy(out, pdu.data(), pdu.size());
  out[pdu.size()] = kCtrlZ;
  return 1;
}

int SendQueue::PDU_sendsms(sendqueue_node* node) {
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
  // The last byte is held back and stays zero, so the strlen calls below end inside the array.
  const int formatted = PDU_format_data(pdu, kPduBufferSize - 1, node);
  if (formatted != 1 || pdu[0] == '\0') {
    MLOG_P(2, "Error creating PDU data for message. Number: [%s], Text: [%s], Enc: %d",
           node->send_number, text, node->enctype);
    char reason[] = "Error creating message PDU data.";
    sms_log(node->send_number, "FAILED TO", "faillog", reason);
    return formatted == 0 ? kSendNumberRefused : -1;
  }
  // Octets after the service-centre part: the hexadecimal text with its
  // Ctrl-Z, halved, less the one "00" octet in front.
  const int length = static_cast<int>(std::strlen(pdu)) / 2 - 1;
  char command[32];
  std::snprintf(command, sizeof command, "%s=%d%s", "AT+CMGS", length, "\r");

  // The dialogue only points at command and pdu, which live until the loop returns; each retry
  // sends the same bytes without encoding again. The body length includes the Ctrl-Z that ends the
  // message at the prompt.
  const send_dialogue d{kSource, __func__, command, pdu, static_cast<int>(std::strlen(pdu)), true, false};
  return send_attempt_loop(node, d);
}
