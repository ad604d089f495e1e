// Reception of messages delivered straight to the line as "+CMT:", in text and
// PDU format: parse, report to msgcore, log, acknowledge with "AT+CNMA".
#include "mdmlink/receive/receive_cmt_sms.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/encoding.h"
#include "common/logging.h"
#include "common/parsing.h"
#include "common/platform.h"
#include "common/wire.h"
#include "mdmlink/pdu/PDU.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/modem/modem_init.h"
#include "mdmlink/receive/receive_stored_sms.h"
#include "mdmlink/channel/serial_channel.h"
#include "mdmlink/server/server_channel.h"
#include "mdmlink/modem/state.h"

static constexpr const char* kSource = "receive_cmt_sms";

namespace reception {

int encoding_from_data_coding(int data_coding, int configured_encoding) {
  switch (data_coding) {
    case 8: return 2;
    case 4: return 1;
    case 0: return 0;
    default: return configured_encoding;
  }
}

std::string received_datagram(int modem_index, const std::string& sender, const std::string& date,
                              const std::string& time, const char* text, int encoding) {
  wire::ReceivedMessage m;
  m.modem_index = modem_index;
  m.sender = sender;
  m.date = date;
  m.time = time;
  m.text = text;
  m.encoding = encoding;
  return wire::received_message(m);
}

int mung_char_from_value(const char* value) {
  if (value == nullptr || *value == '\0') return -1;
  errno = 0;
  long code = std::strtol(value, nullptr, 0);  // decimal, 0x hexadecimal, 0 octal
  if (errno != 0 || code == 43) return -1;
  int c = static_cast<int>(code & 0xFF);
  if (c == 0 || c == '+') return -1;
  return c;
}

std::string decode_received_text(const std::string& data, int encoding, int modem_encoding,
                                 int mung_char, bool convert_7bit, SevenBitCode code) {
  std::vector<char> text(data.begin(), data.end());
  if ((encoding == 0 || encoding == 1) && modem_encoding >= 2) {
    std::vector<char> bytes(data.size() / 2 + 2, '\0');
    int n = data.empty() ? 0
                         : hex_to_bytes(data.c_str(), static_cast<int>(data.size()), bytes.data(),
                                        static_cast<int>(bytes.size()));
    text.assign(bytes.begin(), bytes.begin() + std::max(n, 0));
  }
  if (mung_char > 0) {
    // The text may hold zero bytes (hexadecimal "00"); treat each piece.
    text.push_back('\0');
    for (std::size_t i = 0; i + 1 < text.size(); i += std::strlen(text.data() + i) + 1) {
      lame_imitation_tr(text.data() + i, '+', static_cast<char>(mung_char));
    }
    text.pop_back();
  }
  if (convert_7bit) {
    std::vector<char> iso(text.size() + 1, '\0');
    convert_7bit_to_ISO(text.data(), static_cast<int>(text.size()), iso.data(), code);
    return std::string(iso.data(), text.size());
  }
  return std::string(text.begin(), text.end());
}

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
  const std::string_view length = line.substr(pos + 1);
  if (length.size() > 5 || !all_digits(length)) return CmtStatus::lost_csdh;
  // Header values complete but the line not yet ended: the rest is still to come.
  if (line_end == std::string_view::npos) return CmtStatus::incomplete;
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

namespace {

using reception::CmtStatus;

// Lines written on behalf of parse_CMT_message carry its name.
#define CMT_LOG(level, fmt, ...)                                                             \
  log_printf(level, "%s: %d: %s: tty:[%s], " fmt, kSource, __LINE__, "parse_CMT_message", \
             g_mdm.global_ttySX, ##__VA_ARGS__)

void acknowledge() { issue_command_and_wait_for_OK(g_mdm.ttyfd, "AT+CNMA"); }

// The replacement for "+" configured now (read on every message).
int current_mung_char() {
  char value[128] = "";
  if (read_config_field("/var/config/mung.conf", "mung_incoming_sms_plus", value,
                        sizeof value) != 0) {
    return -1;
  }
  return reception::mung_char_from_value(value);
}

void log_cmt_error(const char* text) {
  CMT_LOG(3, "Error parsing +CMT: message. Message[%s]\n", text);
}

// Refusals and drops decided by the header; true when the message goes on.
bool handle_cmt_status(CmtStatus status, const reception::CmtText& m, const char* text) {
  switch (status) {
    case CmtStatus::ok:
      return true;
    case CmtStatus::bad_stamp:
      log_cmt_error(text);
      return false;
    case CmtStatus::sender_too_long:
      CMT_LOG(3, "Sender longer than %d characters, message refused.\n",
             reception::kSenderCapacity);
      log_cmt_error(text);
      return false;
    case CmtStatus::lost_csdh:
      CMT_LOG(3, "Error parsing +CMT: message. Lost AT+CSDH=1 setting. Message[%s]\n", text);
      CMT_LOG(2, "Resending modem init strings to fix short messages.\n");
      issue_init_commands(g_mdm.ttyfd);
      log_cmt_error(text);
      return false;
    case CmtStatus::mms:
      CMT_LOG(3, "+CMT message contains MMS, ignoring...\n");
      acknowledge();
      return false;
    case CmtStatus::zero_length:
      CMT_LOG(3, "Zero Length Message, acknowledge and ignore.\n");
      acknowledge();
      return false;
    case CmtStatus::too_long:
      CMT_LOG(3, "message text is too long: %d characters, at most %d.\n", m.byte_length,
             reception::kTextCapacity);
      log_cmt_error(text);
      return false;
    case CmtStatus::incomplete:
      CMT_LOG(3, "message text is incomplete.\n");
      log_cmt_error(text);
      return false;
  }
  return false;
}

}  // namespace

void parse_CMT_message(const char* text) {
  if (text == nullptr) return;
  livelog(text, "RECV");
  reception::CmtText m;
  const CmtStatus status =
      reception::parse_cmt_text(text, g_mdm.modem_encoding, g_mdm.configured_encoding, &m);
  if (!m.sender.empty()) {
    MLOG_C(5, "message_to_server[%s%d^|^%s]\n", "SMSG", g_mdm.modem_index, m.sender.c_str());
  }
  if (!handle_cmt_status(status, m, text)) return;

  MLOG_C(4, "msg_length=%d, msg_bytelen=%d.\n", m.length, m.byte_length);
  if ((m.encoding == 0 || m.encoding == 1) && g_mdm.modem_encoding >= 2) {
    log_printf(4,
               "\n%s: %d: %s: tty:[%s], Modem in Hex mode, Need to convert message to ASCII:[%s]\n",
               kSource, __LINE__, __func__, g_mdm.global_ttySX, m.data.c_str());
  }
  const std::string decoded = reception::decode_received_text(
      m.data, m.encoding, g_mdm.modem_encoding, current_mung_char(), m.encoding == 0,
      read_sevenbit_charset());
  char message_text[reception::kTextCapacity + 1] = "";
  std::snprintf(message_text, sizeof message_text, "%s", decoded.c_str());

  const std::string datagram = reception::received_datagram(g_mdm.modem_index, m.sender, m.date,
                                                            m.time, message_text, m.encoding);
  if (datagram.empty()) {
    // Cannot happen within the capacities; never send a cut datagram.
    log_cmt_error(text);
    return;
  }
  sms_log(m.sender.c_str(), "RECV FROM", "recvlog", message_text);
  MLOG_C(4, "Send to msgcore:[%s]\n", datagram.c_str());
  msgcore_send_message(datagram.c_str());
  g_mdm.received_count += 1;
  MLOG_C(3, "Call function to send:[%s]\n", "AT+CNMA");
  acknowledge();
}

int PDU_CMT_parse_msg(const char* text) {
  if (text == nullptr) return -1;
  MLOG_P(5, "+CMT PDU message to parse:[%s]", text);
  reception::PduLocation where;
  const std::string_view view(text);
  const reception::PduStatus status = reception::locate_pdu(view, "+CMT:", 1, &where);
  if (where.length >= 0) MLOG_P(5, "TPDU Length (bytes): %d", 2 * where.length);
  int result = -1;
  if (status == reception::PduStatus::ok) {
    result = PDU_parse_msg_data(text + where.tpdu_offset, where.length);
  }
  if (status == reception::PduStatus::ok && result > 0) {
    MLOG_P(3, "Send acknowledgement to modem for received message.");
    acknowledge();
    return 1;
  }
  if (status == reception::PduStatus::ok && result == 0) {
    MLOG_P(3, "Message is compressed. Compression is not supported, rejecting message.");
    acknowledge();
    return -1;
  }
  MLOG_P(3, "Error parsing PDU +CMT message!");
  return -1;
}

void read_all_sms_from_buffer(const char* text) {
  if (!g_mdm.cmt_enabled || text == nullptr) return;
  const char* cmt = std::strstr(text, "+CMT:");
  if (cmt == nullptr) return;
  log_printf(5, "debug: %s: %d: %s:(buff:[%s], tty:[%s])\n", kSource, __LINE__, __func__, text,
             g_mdm.global_ttySX);
  while (cmt != nullptr) {
    if (g_mdm.modem_pdu_mode == 1) {
      PDU_CMT_parse_msg(cmt);
    } else {
      parse_CMT_message(cmt);
    }
    cmt = std::strstr(cmt + 5, "+CMT:");
  }
  MLOG_P(3, "Finished reading all +CMT in buffer\n");
}

void receive_new_sms() {
  platform::sleep_for(1);
  char buff[2048];
  int n = read_modem_buffer(g_mdm.ttyfd, buff, sizeof buff);
  if (n > 0) {
    MLOG_D(4, "modem response buff:[%s]\n", buff);
    livelog(buff, "RECV");
    check_response_for_events(buff);
    const char* csq = std::strstr(buff, "CSQ:");
    if (csq != nullptr && csq[4] != '\0') {  // the reading starts two after the colon
      std::snprintf(g_mdm.sigVal, sizeof g_mdm.sigVal, "%d", std::atoi(csq + 5));
    }
  }
  CMTI_process_queue();
}
