// SMS-SUBMIT encoder: the PDU of one span as hexadecimal text.
//
// The PDU is written into one string, reserved once: every field is appended
// in place (the septets packed straight into it), so that a span costs one
// allocation whatever its layout.
#include <string>

#include "common/encoding.h"
#include "mdmlink/pdu/pdu_codec.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void put_octet(std::string* out, int value) {
  out->push_back(kHexDigits[(value >> 4) & 0xF]);
  out->push_back(kHexDigits[value & 0xF]);
}

bool is_ucs2(int enctype) { return enctype >= 2; }

const char* data_coding(int enctype) {
  if (enctype == 1) return "04";
  return is_ucs2(enctype) ? "08" : "00";
}

// The GSM codes packed as septets from bit `offset` of the first octet.
void put_septets(std::string* out, std::string_view codes, int offset) {
  if (codes.empty()) return;
  const size_t at = out->size();
  const int count = static_cast<int>(codes.size());
  const size_t room = 2 * codes.size() + 3;
  out->resize(at + room);
  pack_septets(codes.data(), count, offset, out->data() + at, static_cast<int>(room));
  out->resize(at + 2 * static_cast<size_t>((7 * count + offset + 7) / 8));
}

void put_bytes(std::string* out, std::string_view bytes) {
  for (const char c : bytes) put_octet(out, static_cast<unsigned char>(c));
}

// The span's text in its encoding: packed septets, octets as hexadecimal
// digits, or the UCS2 digits as they are.
void put_text(std::string* out, int enctype, std::string_view text, int septet_offset) {
  if (enctype == 0) {
    put_septets(out, text, septet_offset);
  } else if (enctype == 1) {
    put_bytes(out, text);
  } else {
    out->append(text);
  }
}

bool header_fields_fit(const PduSubmitSpan& s) {
  return s.total_spans <= 255 && s.span >= 0 && s.span <= 255 && s.ref >= 0 && s.ref <= 255;
}

// The user-data length field: septets for 7-bit, octets otherwise, the header
// or marker included. Seven septets cover the six header octets and one fill bit.
int user_data_length(const PduSubmitSpan& s) {
  const int len = static_cast<int>(s.text.size());
  const bool ucs2 = is_ucs2(s.enctype);
  if (s.total_spans <= 1) return ucs2 ? len / 2 : len;
  if (s.joined) return s.enctype == 0 ? len + 7 : ucs2 ? len / 2 + 6 : len + 6;
  const int marked = static_cast<int>(s.marker.size()) + len;
  return ucs2 ? marked / 2 : marked;
}

// User data of one span (see the field table of the encoder): the header or
// marker in front of the span's text.
void put_user_data(std::string* out, const PduSubmitSpan& s) {
  if (s.total_spans <= 1) {
    put_text(out, s.enctype, s.text, 0);
  } else if (s.joined) {
    out->append("050003");
    put_octet(out, s.ref);
    put_octet(out, s.total_spans);
    put_octet(out, s.span);
    put_text(out, s.enctype, s.text, 1);
  } else {
    std::string marked;
    marked.reserve(s.marker.size() + s.text.size());
    marked.append(s.marker).append(s.text);
    put_text(out, s.enctype, marked, 0);
  }
}

void put_swapped_digits(std::string* out, std::string_view digits) {
  size_t i = 0;
  for (; i + 1 < digits.size(); i += 2) {
    out->push_back(digits[i + 1]);
    out->push_back(digits[i]);
  }
  if (i < digits.size()) {
    out->push_back('f');
    out->push_back(digits[i]);
  }
}

}  // namespace

std::string pdu_swap_digits(std::string_view digits) {
  std::string out;
  out.reserve(digits.size() + 1);
  put_swapped_digits(&out, digits);
  return out;
}

std::string pdu_encode_submit(const PduSubmitSpan& s) {
  const bool international = !s.number.empty() && s.number[0] == '+';
  const std::string_view digits = international ? s.number.substr(1) : s.number;
  const bool joined = s.joined && s.total_spans > 1;
  if (digits.size() > 255 || (joined && !header_fields_fit(s))) return "";
  const int udl = user_data_length(s);
  // No valid message holds more than 160 septets or 140 octets.
  if (udl > (s.enctype == 0 ? kPduMaxSeptets : kPduMaxOctets)) return "";
  std::string pdu;
  pdu.reserve(32 + digits.size() + 2 * (s.marker.size() + s.text.size()));
  pdu.append("00");                    // the modem's own service centre
  pdu.append(joined ? "41" : "01");    // SMS-SUBMIT, header flag
  pdu.append("00");                    // message reference: the modem's
  put_octet(&pdu, static_cast<int>(digits.size()));
  pdu.append(international ? "91" : "81");
  put_swapped_digits(&pdu, digits);
  pdu.append("00");                    // protocol identifier
  pdu.append(data_coding(s.enctype));
  put_octet(&pdu, udl);
  put_user_data(&pdu, s);
  return pdu;
}
