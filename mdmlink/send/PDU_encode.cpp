// SMS-SUBMIT encoder: the pure PDU builder and the logging wrappers
// PDU_format_phonenumber and PDU_format_data used by the PDU sender.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/encoding.h"
#include "common/logging.h"
#include "mdmlink/pdu/PDU.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/pdu/pdu_codec.h"
#include "mdmlink/send/send_queue.h"
#include "mdmlink/server/server_channel.h"
#include "mdmlink/send/span_marker.h"

namespace {

// Builds the hexadecimal text of an SMS-SUBMIT for one span of a queued message. PDU_format_data
// checks the number, works out the span's length, checks that it lies inside the message text and
// hands a PduSubmitSpan to pdu_encode_submit, which depends on nothing but that struct. There the
// user data is made first, because its length field precedes it and an oversized span must give an
// empty string. The finished text is then copied into the caller's zeroed buffer with a Ctrl-Z
// behind it. Whether spans are joined by a header or marked in their text is decided by
// pdu_span_joined, for the length and the encoding alike.
constexpr const char* kSource = "PDU";
constexpr int kMinOutputSize = 200;
constexpr char kCtrlZ = 26;

// Keeps the low octet only, so 10 gives "0a" but 256 gives "00". Callers check the range of fields
// that must not wrap.
std::string hex_octet(int value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02x", value & 0xFF);
  return buf;
}

bool is_ucs2(int enctype) { return enctype >= 2; }

const char* data_coding(int enctype) {
  if (enctype == 1) return "04";
  return is_ucs2(enctype) ? "08" : "00";
}

std::string septets_hex(const std::string& codes, int offset) {
  // Two digits per septet are more than packing needs, as seven bits fill less than an octet; the
  // rest is for the offset and the terminator. The zero fill lets strlen below find the end of
  // what was written.
  std::string out(2 * codes.size() + 3, '\0');
  if (codes.empty()) return "";
  pack_septets(codes.data(), static_cast<int>(codes.size()), offset, out.data(), static_cast<int>(out.size()));
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string bytes_hex(const std::string& bytes) {
  std::string out(2 * bytes.size() + 1, '\0');
  bytes_to_hex(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), out.data(),
               static_cast<int>(out.size()));
  // Drops the byte that was reserved for the terminator.
  out.resize(2 * bytes.size());
  return out;
}

// User data length and user data of one span (see the field table of the
// encoder): `text` is L bytes; the header or marker comes in front.
bool user_data(const PduSubmitSpan& s, int* udl, std::string* ud) {
  // The length field counts septets for 7-bit text and octets otherwise. UCS2 text arrives as
  // hexadecimal digits already, so it is copied unchanged and its length halved: 70 characters are
  // 280 digits, 140 octets.
  const int len = static_cast<int>(s.text.size());
  const std::string text(s.text);
  if (s.total_spans <= 1) {
    *udl = is_ucs2(s.enctype) ? len / 2 : len;
    *ud = s.enctype == 0 ? septets_hex(text, 0) : s.enctype == 1 ? bytes_hex(text) : text;
  } else if (s.joined) {
    // Each of these fields is one octet in the header; a larger value would wrap and join the
    // wrong spans.
    if (s.total_spans > 255 || s.span < 0 || s.span > 255 || s.ref < 0 || s.ref > 255) return false;
    // Five octets follow the first one: element 00 (concatenation), its length 03, then reference,
    // total and span. Reference 18, span 1 of 3 gives "050003120301". Added to 153 septets of
    // text, the seven for the header make exactly 160.
    const std::string header = "050003" + hex_octet(s.ref) + hex_octet(s.total_spans) + hex_octet(s.span);
    // Seven septets cover the six header octets and one fill bit.
    *udl = s.enctype == 0 ? len + 7 : is_ucs2(s.enctype) ? len / 2 + 6 : len + 6;
    *ud = header + (s.enctype == 0 ? septets_hex(text, 1) : s.enctype == 1 ? bytes_hex(text) : text);
  } else {
    // The marker is part of the text, so it is packed with it and counts towards the length.
    const std::string marked = span_marker(s.enctype, s.span, s.total_spans) + text;
    const int mlen = static_cast<int>(marked.size());
    *udl = is_ucs2(s.enctype) ? mlen / 2 : mlen;
    *ud = s.enctype == 0 ? septets_hex(marked, 0) : s.enctype == 1 ? bytes_hex(marked) : marked;
  }
  // No valid message holds more than 160 septets or 140 octets.
  return *udl <= (s.enctype == 0 ? kPduMaxSeptets : kPduMaxOctets);
}

}  // namespace

// Swaps each pair of digits, the order in which a PDU holds an address. An odd last digit is
// paired with a filler: "12345" becomes "2143f5".
std::string pdu_swap_digits(std::string_view digits) {
  std::string out;
  out.reserve(digits.size() + 1);
  size_t i = 0;
  for (; i + 1 < digits.size(); i += 2) {
    out += digits[i + 1];
    out += digits[i];
  }
  if (i < digits.size()) {
    out += 'f';
    out += digits[i];
  }
  return out;
}

std::string pdu_encode_submit(const PduSubmitSpan& s) {
  const bool international = !s.number.empty() && s.number[0] == '+';
  const std::string_view digits = international ? s.number.substr(1) : s.number;
  int udl = 0;
  std::string ud;
  // The digit count is a single octet, hence the limit of 255. An empty result is the only sign of
  // failure.
  if (digits.size() > 255 || !user_data(s, &udl, &ud)) return "";
  std::string pdu = "00";                                  // the modem's own service centre
  // Must agree with the branch user_data takes: a single span gets no header even when joined is
  // set, so the flag stays off for it.
  pdu += s.joined && s.total_spans > 1 ? "41" : "01";     // SMS-SUBMIT, header flag
  pdu += "00";                                             // message reference: the modem's
  // Counts digits, without the plus sign and without the filler: "12345" is announced as 05
  // although six characters follow.
  pdu += hex_octet(static_cast<int>(digits.size()));
  // The plus sign is not among the digits; this type octet is what carries it.
  pdu += international ? "91" : "81";
  pdu += pdu_swap_digits(digits);
  pdu += "00";                                             // protocol identifier
  pdu += data_coding(s.enctype);
  pdu += hex_octet(udl);
  pdu += ud;
  return pdu;
}

// The setting alone is not enough, because a message of one span has nothing to combine.
bool pdu_span_joined(const sendqueue_node& node) { return node.pdu_combine_send == 1 && node.total_spans > 1; }

int pdu_span_text_length(const sendqueue_node& node) {
  const int base = span_base_reserve(node.enctype, pdu_span_joined(node));
  return span_cut_length(node, base);
}

int PDU_format_phonenumber(const char* number, char* out, int out_size) {
  if (number == nullptr || out == nullptr) return -1;
  const char* digits = number;
  if (digits[0] == '+') {
    MLOG_P(5, "Found leading + sign in phone number. Skip plus sign.");
    ++digits;
  }
  const int count = static_cast<int>(std::strlen(digits));
  // One extra character for the filler of an odd count and one for the terminator: five digits
  // need 7 bytes.
  if (out_size < count + 2) {
    MLOG_P(5, "Error, formated number buffer too small!");
    return -1;
  }
  // The copy below brings no terminator, so the zero fill provides it.
  std::memset(out, 0, static_cast<size_t>(out_size));
  MLOG_P(5, "format phonenumber: [%s], len[%d], offset[%d]", number, count, static_cast<int>(digits - number));
  const std::string swapped = pdu_swap_digits(digits);
  std::memcpy(out, swapped.data(), swapped.size());
  MLOG_P(5, "formated_number: [%s]", out);
  return 1;
}

namespace {

// The steps below are PDU_format_data's own: their lines carry its name.
#define DATA_LOG(level, fmt, ...)                                                                   \
  log_printf(level, "%s: %d: %s: tty[%s]: " fmt, kSource, __LINE__, "PDU_format_data", g_mdm.global_ttySX, \
             ##__VA_ARGS__)

// The dialing checks of step 1: 1 when the (normalised) number may be used.
int check_number(sendqueue_node* node) {
  // Only this refusal is also written to the fail log here; a number without digits gets just the
  // debug line.
  if (number_within_dialing_limit(node->send_number) == 0) {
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
  // Called for its log lines; the address is discarded, and pdu_encode_submit encodes the number
  // itself.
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

// Returns 1 when the PDU is in the buffer, 0 when the number is refused, and -1 for a bad
// argument, a span outside the text or a PDU that cannot be built or does not fit.
int PDU_format_data(char* out, int out_size, sendqueue_node* node) {
  if (out == nullptr || node == nullptr) return -1;
  // Forces a terminator, as the checks and logs below read the number as a C string.
  node->send_number[sizeof node->send_number - 1] = '\0';
  if (check_number(node) != 1) return 0;
  const int len = pdu_span_text_length(*node);
  log_span_layout(node, len);
  if (out_size < kMinOutputSize) return -1;
  std::memset(out, 0, static_cast<size_t>(out_size));
  // Must come before the view is made, which would otherwise reach past the message text.
  if (node->span_pos < 0 || node->span_pos + len > node->sms_len || (len > 0 && node->sms_text == nullptr)) {
    MLOG_P(3, "Error, span outside the message text. span_pos: %d, send_len: %d, sms_len: %d", node->span_pos,
           len, node->sms_len);
    return -1;
  }
  log_fields(node);
  // Recorded before encoding, so it is set even when the PDU then fails to build.
  node->last_span_len = len;
  const std::string_view text(node->sms_text ? node->sms_text + node->span_pos : "", static_cast<size_t>(len));
  MLOG_P(5, "Copy span's text to buffer. sms_text: [%s], span_pos: %d, send_len: %d",
         node->sms_text ? node->sms_text : "", node->span_pos, len);
  // This copy serves the log line alone. The span below gets the bare text, since user_data adds
  // the marker itself and it would otherwise appear twice.
  if (node->enctype == 0) {
    std::string scratch(text);
    if (node->total_spans > 1 && !pdu_span_joined(*node))
      scratch.insert(0, span_marker(node->enctype, node->span, node->total_spans));
    MLOG_P(5, "pack message to 7 bit data. Message: [%s]", scratch.c_str());
  }

  PduSubmitSpan span;
  span.number = node->send_number;
  span.enctype = node->enctype;
  span.joined = pdu_span_joined(*node);
  span.ref = node->span_pdu_ref;
  span.span = node->span;
  span.total_spans = node->total_spans;
  span.text = text;
  const std::string pdu = pdu_encode_submit(span);
  // The PDU, its Ctrl-Z and the terminator must fit: never write past the buffer.
  if (pdu.empty() || static_cast<int>(pdu.size()) + 2 > out_size) {
    MLOG_P(3, "Error, PDU cannot be built in the buffer. PDU length: %d, buffer size: %d",
           static_cast<int>(pdu.size()), out_size);
    return -1;
  }
  std::memcpy(out, pdu.data(), pdu.size());
  // Ctrl-Z ends the data of "AT+CMGS". The byte after it is still zero from the memset, so the
  // caller can use strlen.
  out[pdu.size()] = kCtrlZ;
  return 1;
}
