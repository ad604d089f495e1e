// Pure parsers of "+CMT:" deliveries.
#include "mdmlink/receive/cmt_text.h"

#include <algorithm>
#include <cstdlib>

#include "common/encoding.h"
#include "mdmlink/receive/received_text.h"

namespace reception {

namespace {

// The decimal value of a field; non-digits end it (as atoi does).
int field_value(std::string_view field) {
  return std::atoi(std::string(field).c_str());
}

bool all_digits(std::string_view field) {
  return !field.empty() &&
         std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads a field that starts after the comma at *pos and runs to the next comma
// of the line, 1 to max characters; *pos moves to that comma.
bool next_field(std::string_view line, std::size_t* pos, std::size_t max, std::string_view* field) {
  std::size_t start = *pos + 1;
  std::size_t comma = line.find(',', start);
  if (comma == std::string_view::npos) return false;
  std::size_t len = comma - start;
  if (len < 1 || len > max) return false;
  *field = line.substr(start, len);
  *pos = comma;
  return true;
}

// The time ends 8 characters after its start at a "-", or failing that at a "+".
bool time_ends_at_zone(std::string_view line, std::size_t start) {
  std::size_t minus = line.find('-', start);
  if (minus != std::string_view::npos && minus == start + 8) return true;
  std::size_t plus = line.find('+', start);
  return plus != std::string_view::npos && plus == start + 8;
}

}  // namespace

CmtStatus parse_cmt_text(std::string_view text, int modem_encoding, int configured_encoding,
                         CmtText* out) {
  *out = CmtText{};
  const std::size_t line_end = text.find("\r\n");
  const std::string_view line = text.substr(0, line_end);

  // Sender, alpha and time stamp.
  std::size_t p = line.find("+CMT: \"");
  if (p == std::string_view::npos) return CmtStatus::bad_stamp;
  const std::size_t s = p + 7;
  const std::size_t q = line.find('"', s);
  if (q == std::string_view::npos || q == s) return CmtStatus::bad_stamp;
  if (q - s > static_cast<std::size_t>(kSenderCapacity)) return CmtStatus::sender_too_long;
  out->sender = std::string(line.substr(s, q - s));
  if (q + 1 >= line.size() || line[q + 1] != ',') return CmtStatus::bad_stamp;
  const std::size_t alpha_end = line.find(',', q + 2);
  if (alpha_end == std::string_view::npos) return CmtStatus::bad_stamp;
  if (alpha_end + 1 >= line.size() || line[alpha_end + 1] != '"') return CmtStatus::bad_stamp;
  const std::size_t d = alpha_end + 2;
  const std::size_t date_end = line.find(',', d);
  if (date_end == std::string_view::npos || date_end != d + 8) return CmtStatus::bad_stamp;
  out->date = std::string(line.substr(d, 8));
  const std::size_t t = date_end + 1;
  if (!time_ends_at_zone(line, t)) return CmtStatus::bad_stamp;
  out->time = std::string(line.substr(t, 8));

  // Header values shown because of AT+CSDH=1.
  std::size_t pos = t + 8 + 4;  // sign, two zone digits, closing quote
  if (pos >= line.size() || line[pos] != ',') return CmtStatus::lost_csdh;
  std::string_view addr_type, first_octet, pid, dcs;
  if (!next_field(line, &pos, 4, &addr_type) || !next_field(line, &pos, 4, &first_octet) ||
      !next_field(line, &pos, 4, &pid) || !next_field(line, &pos, 4, &dcs)) {
    return CmtStatus::lost_csdh;
  }
  out->first_octet = field_value(first_octet);
  out->data_coding = field_value(dcs);
  out->encoding = encoding_from_data_coding(out->data_coding, configured_encoding);
  if ((out->first_octet & 0x40) && out->data_coding >= 64) return CmtStatus::mms;

  std::string_view sca, sca_type;
  if (pos + 1 >= line.size() || line[pos + 1] != '"') return CmtStatus::lost_csdh;
  if (!next_field(line, &pos, 32, &sca) || !next_field(line, &pos, 4, &sca_type)) {
    return CmtStatus::lost_csdh;
  }
  // The length runs to the "\r\n" that ends the line: without it the length
  // is as missing as any other header value.
  if (line_end == std::string_view::npos) return CmtStatus::lost_csdh;
  const std::string_view length = line.substr(pos + 1);
  if (length.size() > 5 || !all_digits(length)) return CmtStatus::lost_csdh;
  out->length = field_value(length);
  if (out->length == 0) return CmtStatus::zero_length;

  if (out->encoding == 2) {
    out->byte_length = out->length * 4;
  } else if (modem_encoding >= 2) {
    out->byte_length = out->length * 2;
  } else {
    out->byte_length = out->length;
  }
  if (out->byte_length > kTextCapacity) return CmtStatus::too_long;
  const std::size_t data_start = line_end + 2;
  if (text.size() - data_start < static_cast<std::size_t>(out->byte_length) + 2) {
    return CmtStatus::incomplete;
  }
  out->data = std::string(text.substr(data_start, out->byte_length));
  return CmtStatus::ok;
}

PduStatus locate_pdu(std::string_view text, std::string_view prefix, int comma_count,
                     PduLocation* out) {
  *out = PduLocation{};
  if (text.size() < 20 || text.substr(0, prefix.size()) != prefix) return PduStatus::bad_start;
  std::size_t comma = 0;
  for (int i = 0; i < comma_count; ++i) {
    comma = text.find(',', i == 0 ? 0 : comma + 1);
    if (comma == std::string_view::npos) return PduStatus::no_length;
  }
  out->length = std::atoi(std::string(text.substr(comma + 1, 8)).c_str());
  if (out->length <= 12) return PduStatus::short_length;
  std::size_t start = text.find('\r', comma);
  if (start == std::string_view::npos) return PduStatus::no_line_end;
  ++start;
  if (start < text.size() && text[start] == '\n') ++start;
  const std::size_t tpdu_digits = 2 * static_cast<std::size_t>(out->length);
  if (text.size() - start < tpdu_digits) return PduStatus::short_pdu;
  // The first octet is the length of the service-centre part that precedes the
  // transfer unit.
  const std::size_t sca_octets = static_cast<std::size_t>(hex_pair_value(text.data() + start));
  const std::size_t tpdu = start + 2 + 2 * sca_octets;
  if (tpdu > text.size() || text.size() - tpdu < tpdu_digits) return PduStatus::short_pdu;
  out->tpdu_offset = tpdu;
  return PduStatus::ok;
}

}  // namespace reception
