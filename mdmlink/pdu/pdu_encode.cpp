// SMS-SUBMIT encoder: the PDU of one span as hexadecimal text.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/encoding.h"
#include "mdmlink/pdu/pdu_codec.h"

namespace {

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
  out.resize(2 * bytes.size());
  return out;
}

// User data length and user data of one span (see the field table of the
// encoder): `text` is L bytes; the header or marker comes in front.
bool user_data(const PduSubmitSpan& s, int* udl, std::string* ud) {
  const int len = static_cast<int>(s.text.size());
  const std::string text(s.text);
  if (s.total_spans <= 1) {
    *udl = is_ucs2(s.enctype) ? len / 2 : len;
    *ud = s.enctype == 0 ? septets_hex(text, 0) : s.enctype == 1 ? bytes_hex(text) : text;
  } else if (s.joined) {
    if (s.total_spans > 255 || s.span < 0 || s.span > 255 || s.ref < 0 || s.ref > 255) return false;
    const std::string header = "050003" + hex_octet(s.ref) + hex_octet(s.total_spans) + hex_octet(s.span);
    // Seven septets cover the six header octets and one fill bit.
    *udl = s.enctype == 0 ? len + 7 : is_ucs2(s.enctype) ? len / 2 + 6 : len + 6;
    *ud = header + (s.enctype == 0 ? septets_hex(text, 1) : s.enctype == 1 ? bytes_hex(text) : text);
  } else {
    const std::string marked = std::string(s.marker) + text;
    const int mlen = static_cast<int>(marked.size());
    *udl = is_ucs2(s.enctype) ? mlen / 2 : mlen;
    *ud = s.enctype == 0 ? septets_hex(marked, 0) : s.enctype == 1 ? bytes_hex(marked) : marked;
  }
  // No valid message holds more than 160 septets or 140 octets.
  return *udl <= (s.enctype == 0 ? kPduMaxSeptets : kPduMaxOctets);
}

}  // namespace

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
  if (digits.size() > 255 || !user_data(s, &udl, &ud)) return "";
  std::string pdu = "00";                                  // the modem's own service centre
  pdu += s.joined && s.total_spans > 1 ? "41" : "01";     // SMS-SUBMIT, header flag
  pdu += "00";                                             // message reference: the modem's
  pdu += hex_octet(static_cast<int>(digits.size()));
  pdu += international ? "91" : "81";
  pdu += pdu_swap_digits(digits);
  pdu += "00";                                             // protocol identifier
  pdu += data_coding(s.enctype);
  pdu += hex_octet(udl);
  pdu += ud;
  return pdu;
}

