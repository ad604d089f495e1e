// SMS-DELIVER decoder: the pure decoder of a received transfer unit.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "common/encoding.h"
#include "common/wire.h"
#include "mdmlink/pdu/pdu_codec.h"

namespace {

// Reads octets from hexadecimal text, never past its end (the decoder gives
// it only the leading hexadecimal digits of what the modem sent).
class HexReader {
 public:
  explicit HexReader(std::string_view text) : text_(text) {}
  size_t pos() const { return pos_; }
  bool has_chars(size_t from, size_t count) const { return from <= text_.size() && count <= text_.size() - from; }
  bool octet(int* value) {
    if (!has_chars(pos_, 2)) return false;
    *value = hex_digit_value(text_[pos_]) * 16 + hex_digit_value(text_[pos_ + 1]);
    pos_ += 2;
    return true;
  }
  bool skip_octets(size_t count) {
    if (!has_chars(pos_, 2 * count)) return false;
    pos_ += 2 * count;
    return true;
  }
  std::string_view chars(size_t from, size_t count) const { return text_.substr(from, count); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

size_t hex_prefix_length(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && std::isxdigit(static_cast<unsigned char>(text[n])) != 0) ++n;
  return n;
}

// Semi-octet digits in order: "3146" with 3 digits -> "134"; a filler is dropped.
std::string swapped_digits(std::string_view text, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += text[i ^ 1];
  return out;
}

// "yy/mm/dd" or "hh:mm:ss" from three swapped two-digit octets.
std::string stamp(std::string_view text, char separator) {
  std::string out = swapped_digits(text.substr(0, 2), 2);
  for (size_t i = 2; i < 6; i += 2) out += separator + swapped_digits(text.substr(i, 2), 2);
  return out;
}

// The data coding group 1111: a message class (0 "flash" to 3) and, in bit 2,
// the alphabet: GSM 7-bit (0) or 8-bit data (1). Bit 5 here is part of the
// group, not the compression flag of the general groups.
bool class_group(int dcs) { return (dcs & 0xF0) == 0xF0; }
bool class_group_8bit(int dcs) { return (dcs & 0x04) != 0; }

bool compressed(int dcs) { return !class_group(dcs) && (dcs & 0x20) != 0; }

int encoding_digit(int dcs) {
  if (class_group(dcs)) return class_group_8bit(dcs) ? 1 : 0;
  switch (dcs & 0x0C) {
    case 0x04: return 1;
    case 0x08: return 2;
    default: return 0;
  }
}

// Whether the user-data length counts septets: the GSM 7-bit alphabet (and
// the reserved alphabet, read as 7-bit), and the message-waiting groups.
bool counts_septets(int dcs) {
  if (class_group(dcs)) return !class_group_8bit(dcs);
  const int alphabet = dcs & 0x0C;
  return (dcs & 0xE0) == 0xC0 || alphabet == 0x00 || alphabet == 0x0C;
}

// How the text is given: unpacked and converted (data coding 0 and the 7-bit
// classes of group 1111), as bytes (4 and the 8-bit classes), or as the
// hexadecimal digits of the user data (everything else).
enum class TextForm { septets, octets, hex };
TextForm text_form(int dcs) {
  if (dcs == 0 || (class_group(dcs) && !class_group_8bit(dcs))) return TextForm::septets;
  if (dcs == 4 || class_group(dcs)) return TextForm::octets;
  return TextForm::hex;
}

// Type of number 101: the address is text in the GSM 7-bit default alphabet,
// its length counting the semi-octets the packed septets fill.
bool alphanumeric_address(int type) { return ((type >> 4) & 0x07) == 0x05; }

std::string alphanumeric_text(std::string_view hex, int semi_octets) {
  const int count = semi_octets * 4 / 7;
  const std::string digits(hex);
  std::vector<char> septets(static_cast<size_t>(count) + 1);
  if (count <= 0 || unpack_septets(digits.c_str(), count, 0, septets.data(), count + 1) != count) return "";
  std::vector<char> iso(static_cast<size_t>(count) + 1);
  convert_7bit_to_ISO(septets.data(), count, iso.data(), SevenBitCode::gsm);
  return iso.data();
}

int octets_of_septets(int septets) { return (septets * 7 + 7) / 8; }

// The 7-bit text: `udl` septets from `ud_pos` (the header, when present,
// included), of which the first `header_septets` are the header.
PduDecodeStatus septet_text(const HexReader& r, size_t ud_pos, int udl, int header_septets, SevenBitCode code,
                            PduDeliver* out) {
  const int count = udl - header_septets;
  const int first_bit = header_septets * 7;
  const size_t from = ud_pos + 2 * static_cast<size_t>(first_bit / 8);
  const size_t end = ud_pos + 2 * static_cast<size_t>(octets_of_septets(udl));
  if (!r.has_chars(ud_pos, end - ud_pos)) return PduDecodeStatus::truncated;
  const std::string hex(r.chars(from, end - from));
  std::vector<char> septets(static_cast<size_t>(count) + 1);
  if (unpack_septets(hex.c_str(), count, first_bit % 8, septets.data(), count + 1) != count)
    return PduDecodeStatus::bad_text;
  std::vector<char> iso(static_cast<size_t>(count) + 1);
  convert_7bit_to_ISO(septets.data(), count, iso.data(), code);
  out->text.assign(iso.data());
  return PduDecodeStatus::ok;
}

// The 8-bit text: `count` octets at `from`, cut at the first zero byte.
PduDecodeStatus octet_text(const HexReader& r, size_t from, int count, PduDeliver* out) {
  const std::string hex(r.chars(from, 2 * static_cast<size_t>(count)));
  std::vector<char> bytes(static_cast<size_t>(count) + 1);
  if (hex_to_bytes(hex.c_str(), 2 * count, bytes.data(), count + 1) != count) return PduDecodeStatus::bad_text;
  out->text.assign(bytes.data());
  return PduDecodeStatus::ok;
}

// Header, length checks and the text by the coding rules.
PduDecodeStatus user_data(HexReader& r, bool has_header, SevenBitCode code, PduDeliver* out) {
  int udl = 0;
  if (!r.octet(&udl)) return PduDecodeStatus::truncated;
  out->user_data_length = udl;
  const bool septets = counts_septets(out->data_coding);
  if (udl > (septets ? kPduMaxSeptets : kPduMaxOctets)) return PduDecodeStatus::too_long;
  const size_t ud_pos = r.pos();
  const int ud_octets = septets ? octets_of_septets(udl) : udl;
  int header_octets = 0;  // the header and its length octet
  if (has_header) {
    int h = 0;
    if (!r.octet(&h)) return PduDecodeStatus::truncated;
    header_octets = h + 1;
  }
  const int header_septets = (header_octets * 8 + 6) / 7;
  const TextForm form = text_form(out->data_coding);
  const bool no_room = has_header && (form == TextForm::septets ? header_septets >= udl : header_octets >= ud_octets);
  if (no_room) {  // reported with an empty text; nothing past the header is read
    out->header_left_no_text = true;
    return PduDecodeStatus::ok;
  }
  if (form == TextForm::septets) return septet_text(r, ud_pos, udl, header_septets, code, out);
  if (!r.has_chars(ud_pos, 2 * static_cast<size_t>(ud_octets))) return PduDecodeStatus::truncated;
  const size_t text_pos = ud_pos + 2 * static_cast<size_t>(header_octets);
  const int text_octets = ud_octets - header_octets;
  if (text_octets == 0) return PduDecodeStatus::ok;
  if (form == TextForm::octets) return octet_text(r, text_pos, text_octets, out);
  out->text.assign(r.chars(text_pos, 2 * static_cast<size_t>(text_octets)));
  return PduDecodeStatus::ok;
}

}  // namespace

PduDecodeStatus pdu_decode_deliver(std::string_view pdu, SevenBitCode code, PduDeliver* out) {
  *out = PduDeliver{};
  // The unit is hexadecimal text: it ends at the first other character, so a
  // field that reaches past that is truncated, never read from what is not a
  // digit (which would put arbitrary bytes, zero bytes among them, into the
  // sender, the time stamp or the datagram built from them).
  HexReader r(pdu.substr(0, hex_prefix_length(pdu)));
  int first = 0, addr_len = 0, addr_type = 0, ignored = 0;
  if (!r.octet(&first)) return PduDecodeStatus::truncated;
  if ((first & 0x03) != 0) return PduDecodeStatus::wrong_type;
  if (!r.octet(&addr_len) || !r.octet(&addr_type)) return PduDecodeStatus::truncated;
  out->address_length = addr_len;
  const size_t addr_octets = (static_cast<size_t>(addr_len) + 1) / 2;
  if (!r.has_chars(r.pos(), 2 * addr_octets)) return PduDecodeStatus::truncated;
  if (addr_len + 2 <= kPduSenderSize) {
    const std::string_view address = r.chars(r.pos(), 2 * addr_octets);
    out->sender = alphanumeric_address(addr_type) ? alphanumeric_text(address, addr_len)
                                                  : swapped_digits(address, addr_len);
  }
  if (!r.skip_octets(addr_octets) || !r.octet(&ignored) || !r.octet(&out->data_coding))
    return PduDecodeStatus::truncated;
  if (compressed(out->data_coding)) return PduDecodeStatus::compressed;
  // A user-data header with a message class of group 1111 is how an MMS
  // notification comes (the text format drops it by the same sign).
  if ((first & 0x40) != 0 && class_group(out->data_coding)) return PduDecodeStatus::mms;
  out->encoding = encoding_digit(out->data_coding);
  if (!r.has_chars(r.pos(), 14)) return PduDecodeStatus::truncated;
  out->date = stamp(r.chars(r.pos(), 6), '/');
  out->time = stamp(r.chars(r.pos() + 6, 6), ':');
  r.skip_octets(7);  // the time zone is not used
  return user_data(r, (first & 0x40) != 0, code, out);
}

std::string pdu_deliver_datagram(int modem_index, const PduDeliver& msg) {
  return wire::received_message({modem_index, msg.sender, msg.date, msg.time, msg.text, msg.encoding});
}

