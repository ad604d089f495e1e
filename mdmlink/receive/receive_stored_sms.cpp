// Reading of stored messages: indexes announced by "+CMTI:", the periodic
// sweep of the SIM and the modem memory ("AT+CMGL"), reading ("AT+CMGR"),
// reporting and deleting ("AT+CMGD"), and the preferred storage.
#include "mdmlink/receive/receive_stored_sms.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/logging.h"
#include "common/platform.h"
#include "mdmlink/pdu/PDU.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/modem/modem_init.h"
#include "mdmlink/receive/receive_cmt_sms.h"
#include "mdmlink/channel/serial_channel.h"
#include "mdmlink/server/server_channel.h"
#include "mdmlink/modem/state.h"

static constexpr const char* kSource = "receive_stored_sms";

// Lines that helpers write on behalf of a routine carry the routine's name.
#define NAMED_LOG_P(func, level, fmt, ...) \
  log_printf(level, "%s: %d: %s: tty[%s]: " fmt, kSource, __LINE__, func, g_mdm.global_ttySX, \
             ##__VA_ARGS__)
#define NAMED_LOG_D(func, level, fmt, ...)                                                \
  log_printf(level, "debug: %s: %d: %s: tty[%s]: " fmt, kSource, __LINE__, func,          \
             g_mdm.global_ttySX, ##__VA_ARGS__)

namespace reception {

namespace {

std::string_view line_of(std::string_view text, std::size_t from) {
  std::size_t end = text.find("\r\n", from);
  return text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
}

int number_at(std::string_view text, std::size_t pos) {
  return std::atoi(std::string(text.substr(pos, 16)).c_str());
}

bool contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

bool has_result_code(std::string_view text) {
  return contains(text, "OK") || contains(text, "ERROR");  // also "+CMS/+CME ERROR:"
}

}  // namespace

std::vector<int> cmti_indexes(std::string_view text) {
  std::vector<int> out;
  for (std::size_t p = text.find("+CMTI:"); p != std::string_view::npos;
       p = text.find("+CMTI:", p + 6)) {
    std::string_view line = line_of(text, p);
    std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) continue;
    out.push_back(number_at(line, comma + 1));
  }
  return out;
}

bool cmti_queue_append(char* queue, std::size_t capacity, int index) {
  std::size_t used = std::strlen(queue);
  if (used >= static_cast<std::size_t>(kCmtiQueueLimit)) return false;
  char entry[16];
  int n = std::snprintf(entry, sizeof entry, "%d,", index);
  if (n < 0 || used + static_cast<std::size_t>(n) + 1 > capacity) return false;
  std::memcpy(queue + used, entry, static_cast<std::size_t>(n) + 1);
  return true;
}

std::vector<int> cmti_queue_numbers(std::string_view queue) {
  std::vector<int> out;
  std::size_t start = 0;
  while (start < queue.size()) {
    std::size_t comma = queue.find(',', start);
    std::size_t end = comma == std::string_view::npos ? queue.size() : comma;
    if (end > start) out.push_back(number_at(queue.substr(start, end - start), 0));
    start = end + 1;
  }
  return out;
}

std::vector<int> cmgl_indexes(std::string_view text) {
  std::vector<int> out;
  for (std::size_t p = text.find("+CMGL:"); p != std::string_view::npos;
       p = text.find("+CMGL:", p + 6)) {
    out.push_back(number_at(text, p + 6));
  }
  return out;
}

CmglEnd cmgl_collection_end(std::string_view text) {
  std::size_t first = text.find("+CMGL:");
  if (first != std::string_view::npos) {
    return has_result_code(text.substr(first)) ? CmglEnd::listing_done : CmglEnd::more;
  }
  return has_result_code(text) ? CmglEnd::nothing_listed : CmglEnd::more;
}

CmgrStatus parse_cmgr_text(std::string_view text, int configured_encoding, CmgrText* out) {
  *out = CmgrText{};
  const std::size_t h = text.find("+CMGR:");
  if (h == std::string_view::npos) return CmgrStatus::no_cmgr;
  const std::size_t line_end = text.find("\r\n", h);
  if (line_end == std::string_view::npos) return CmgrStatus::parse_error;
  const std::string_view line = text.substr(h + 6, line_end - h - 6);
  constexpr std::size_t npos = std::string_view::npos;

  // Status, sender, alpha, date, time.
  const std::size_t status_end = line.find(',');
  if (status_end == npos) return CmgrStatus::parse_error;
  const std::size_t q1 = line.find('"', status_end + 1);
  const std::size_t q2 = q1 == npos ? npos : line.find('"', q1 + 1);
  if (q2 == npos) return CmgrStatus::parse_error;
  if (q2 - q1 - 1 > static_cast<std::size_t>(kCmgrSenderBuffer - 1)) {
    return CmgrStatus::sender_too_long;
  }
  out->sender = std::string(line.substr(q1 + 1, q2 - q1 - 1));
  const std::size_t alpha_end = line.find('"', q2 + 1);
  if (alpha_end == npos) return CmgrStatus::parse_error;
  const std::size_t date_end = line.find(',', alpha_end + 1);
  if (date_end == npos) return CmgrStatus::parse_error;
  out->date = std::string(line.substr(alpha_end + 1, date_end - alpha_end - 1));
  const std::size_t time_end = line.find_first_of("-+", date_end + 1);
  if (time_end == npos) return CmgrStatus::parse_error;
  out->time = std::string(line.substr(date_end + 1, time_end - date_end - 1));

  // Zone and address type: missing when the modem hides the header values.
  const std::size_t zone_end = line.find(',', time_end + 1);
  const std::size_t type_end = zone_end == npos ? npos : line.find(',', zone_end + 1);
  if (type_end == npos) return CmgrStatus::lost_csdh;

  const std::size_t fo_end = line.find(',', type_end + 1);
  const std::size_t pid_end = fo_end == npos ? npos : line.find(',', fo_end + 1);
  const std::size_t dcs_end = pid_end == npos ? npos : line.find(',', pid_end + 1);
  if (dcs_end == npos) return CmgrStatus::parse_error;
  out->first_octet = number_at(line.substr(type_end + 1, fo_end - type_end - 1), 0);
  out->data_coding = number_at(line.substr(pid_end + 1, dcs_end - pid_end - 1), 0);
  out->encoding = encoding_from_data_coding(out->data_coding, configured_encoding);
  if ((out->first_octet & 0x40) && out->data_coding >= 64) return CmgrStatus::mms;

  const std::size_t s1 = line.find('"', dcs_end + 1);
  const std::size_t s2 = s1 == npos ? npos : line.find('"', s1 + 1);
  if (s2 == npos) return CmgrStatus::no_sca;
  if (line.find(',', s2 + 1) == npos) return CmgrStatus::parse_error;  // its type, the length

  // The data: from the end of the header line to the final result.
  const std::size_t end = text.find("\r\n\r\nOK\r\n", line_end);
  if (end == npos) return CmgrStatus::parse_error;
  const std::size_t data_start = end == line_end ? line_end : line_end + 2;
  if (end - data_start > static_cast<std::size_t>(kTextCapacity)) return CmgrStatus::too_long;
  out->data = std::string(text.substr(data_start, end - data_start));
  return CmgrStatus::ok;
}

}  // namespace reception

// ---- the queue of announced indexes ------------------------------------

void CMGR_read_all_CMTI(const char* text) {
  if (g_mdm.cmgl_in_progress || text == nullptr) return;
  for (int index : reception::cmti_indexes(text)) {
    MLOG_P(3, "Found +CMTI Index - %d\n", index);
    if (index > 0) CMTI_add_to_queue(index);
  }
}

void CMTI_add_to_queue(int index) {
  if (reception::cmti_queue_append(g_mdm.cmti_queue, sizeof g_mdm.cmti_queue, index)) {
    MLOG_P(3, "Added Index: %d. CMTI queue:[%s]\n\n", index, g_mdm.cmti_queue);
  }
}

void CMTI_process_queue() {
  if (g_mdm.cmti_queue[0] == '\0') return;
  MLOG_P(3, "Process CMTI queue:[%s]\n\n", g_mdm.cmti_queue);
  // Indexes announced while the copy is read go into the emptied queue.
  const std::string copy = g_mdm.cmti_queue;
  g_mdm.cmti_queue[0] = '\0';
  for (int index : reception::cmti_queue_numbers(copy)) {
    if (index < 1 || index > 99) continue;
    MLOG_P(3, "Read CMGR message slot:[%d]\n", index);
    CMGR_read_message(index);
  }
  MLOG_P(3, "Finished processing CMTI queue\n\n");
}

// ---- reading one stored message ----------------------------------------

namespace {

constexpr int kReadTries = 4;
constexpr const char* kRead = "CMGR_read_message";

// Writes a command and "\r" to the modem; false (logged) when a write failed.
bool write_read_command(const char* command, int index) {
  ssize_t n1 = ::write(g_mdm.ttyfd, command, std::strlen(command));
  ssize_t n2 = n1 < 0 ? -1 : ::write(g_mdm.ttyfd, "\r", 1);
  if (n1 < 0 || n2 < 0) {
    NAMED_LOG_P(kRead, 3, "Error Writing! n1: %d, n2: %d\n", static_cast<int>(n1),
                static_cast<int>(n2));
    return false;
  }
  NAMED_LOG_D(kRead, 4, "Command Sent to Modem:[%s=%d]\n", "AT+CMGR", index);
  livelog(command, "SEND");
  return true;
}

int parse_stored_answer(const char* answer) {
  const char* cmgr = std::strstr(answer, "+CMGR:");
  if (g_mdm.modem_pdu_mode == 1) return PDU_CMGR_parse_message(cmgr);
  char sender[reception::kCmgrSenderBuffer] = "";
  return CMGR_parse_message(cmgr, sender);
}

}  // namespace

void CMGR_read_message(int index) {
  if (index <= 0) return;
  char command[32];
  std::snprintf(command, sizeof command, "%s=%d", "AT+CMGR", index);
  if (g_mdm.reading_location != 0 && !g_mdm.cmgl_in_progress) set_reading_location(0);

  char answer[2048];
  for (int attempt = 1; attempt <= kReadTries; ++attempt) {
    if (!write_read_command(command, index)) return;
    MLOG_P(4, "Waiting for response to %s\n", command);
    platform::sleep_for(3);
    answer[0] = '\0';
    int n = wait_for_response(g_mdm.ttyfd, answer, sizeof answer, "+CMGR:", 30);
    if (n < 0) {
      MLOG_P(3, "Error reading response to %s=%d:[%s]\n\n", "AT+CMGR", index, answer);
      if (attempt == kReadTries) break;
      platform::sleep_for(1);
      continue;
    }
    MLOG_P(3, "Response to %s=%d: [%s]\n\n", "AT+CMGR", index, answer);
    const char* first = std::strstr(answer, "+CMGR:");
    if (first != nullptr && std::strstr(first + 6, "+CMGR:") != nullptr) {
      if (attempt == kReadTries) break;  // two answers mixed up: ask again
      continue;
    }
    int result = parse_stored_answer(answer);
    if (result >= 0) {
      if (g_mdm.modem_pdu_mode != 1) g_mdm.received_count += 1;
      deletesms(index);
      return;
    }
    if (attempt == kReadTries) {
      MLOG_C(3, "Error parsing Message, Index: %d, Deleting message:[%s]\n", index, answer);
      deletesms(index);
      return;
    }
    if (result == -3) {
      MLOG_C(3, "Parse Error. Modem must have reset.\n");
      issue_init_commands(g_mdm.ttyfd);
    }
  }
  MLOG_P(2, "Failed 3 times. Giving up on message=%d\n", index);
}

int CMGR_parse_message(const char* text, char* sender) {
  if (text == nullptr || std::strstr(text, "+CMGR:") == nullptr) return -2;
  MLOG_C(5, "command:[%s%d]\n", "SMSG", g_mdm.modem_index);

  reception::CmgrText m;
  const reception::CmgrStatus status =
      reception::parse_cmgr_text(text, g_mdm.configured_encoding, &m);
  if (sender != nullptr) {
    std::snprintf(sender, reception::kCmgrSenderBuffer, "%s", m.sender.c_str());
  }
  switch (status) {
    case reception::CmgrStatus::ok:
      break;
    case reception::CmgrStatus::lost_csdh:
      MLOG_C(3, "Parse Error, modem is set to AT+CSDH=0!\n");
      return -3;
    case reception::CmgrStatus::mms:
      MLOG_P(3, "Stored MMS message found, ignoring...\n");
      return 0;
    case reception::CmgrStatus::no_sca:
      MLOG_P(3, "calling resetmodem(ttyfd:%d) because sca is null\n", g_mdm.ttyfd);
      resetmodem(g_mdm.ttyfd);
      return -2;
    case reception::CmgrStatus::too_long:
      MLOG_C(3, "message text is too long, at most %d characters.\n", reception::kTextCapacity);
      MLOG_C(3, "System Error when parsing CMGR message!\n");
      return -1;
    case reception::CmgrStatus::sender_too_long:
      MLOG_C(3, "Sender longer than %d characters, message refused.\n",
             reception::kCmgrSenderBuffer - 1);
      MLOG_C(3, "Parse Error when parsing CMGR message!\n");
      return -2;
    case reception::CmgrStatus::no_cmgr:
    case reception::CmgrStatus::parse_error:
      MLOG_C(3, "Parse Error when parsing CMGR message!\n");
      return -2;
  }

  // The text follows the message's own encoding, as for "+CMT:" deliveries.
  const std::string decoded = reception::decode_received_text(
      m.data, m.encoding, g_mdm.modem_encoding, -1, m.encoding == 0, read_sevenbit_charset());
  char message_text[reception::kTextCapacity + 1] = "";
  std::snprintf(message_text, sizeof message_text, "%s", decoded.c_str());
  const std::string datagram = reception::received_datagram(g_mdm.modem_index, m.sender, m.date,
                                                            m.time, message_text, m.encoding);
  if (datagram.empty()) {
    MLOG_C(3, "System Error when parsing CMGR message!\n");
    return -1;
  }
  sms_log(m.sender.c_str(), "RECV FROM", "recvlog", message_text);
  MLOG_C(3, "Send to msgcore:[%s]\n", datagram.c_str());
  if (msgcore_send_message(datagram.c_str()) < 0) {
    MLOG_C(3, "System Error when parsing CMGR message!\n");
    return -1;
  }
  return 0;
}

int PDU_CMGR_parse_message(const char* text) {
  if (text == nullptr) text = "";
  MLOG_P(5, "+CMGR PDU message to parse:[%s]", text);
  reception::PduLocation where;
  const reception::PduStatus status = reception::locate_pdu(text, "+CMGR:", 2, &where);
  if (where.length >= 0) MLOG_P(5, "TPDU Length (bytes): %d", 2 * where.length);
  if (status == reception::PduStatus::ok &&
      PDU_parse_msg_data(text + where.tpdu_offset, where.length) >= 0) {
    return 1;
  }
  MLOG_P(3, "Error parsing PDU +CMGR message!");
  return -1;
}

void deletesms(int index) {
  char command[32];
  std::snprintf(command, sizeof command, "%s=%d", "AT+CMGD", index);
  ssize_t n1 = ::write(g_mdm.ttyfd, command, std::strlen(command));
  ssize_t n2 = n1 < 0 ? -1 : ::write(g_mdm.ttyfd, "\r", 1);
  livelog(command, "SEND");
  if (n1 < 0 || n2 < 0) return;
  char answer[2048] = "";
  read_from_modem(g_mdm.ttyfd, answer, sizeof answer, 30);
  MLOG_P(3, "Delete SMS Index %d Response:[%s]\n", index, answer);
  if (answer[0] != '\0') livelog(answer, "RECV");
  check_response_for_events(answer);
}

// ---- sweeps of the whole storage ---------------------------------------

void process_rec_unread() {
  MLOG_P(3, "Process all messages stored on SIM.\n");
  set_reading_location(0);
  CMGL_read_all_stored_messages();
  MLOG_P(3, "Process all messages stored on Flash.\n");
  set_reading_location(1);
  CMGL_read_all_stored_messages();
  set_reading_location(0);
}

namespace {

constexpr int kListingBuffer = 35350;
constexpr const char* kListing = "CMGL_read_all_stored_messages";

// Reads the listing into buf until its final result, a failed read, the
// 58-second limit or a full buffer; returns the characters collected.
int collect_listing(char* buf, double started) {
  int len = 0;
  int timeout = 60;
  for (;;) {
    int n = read_from_modem(g_mdm.ttyfd, buf + len, kListingBuffer - len, timeout);
    if (n < 0) {
      NAMED_LOG_P(kListing, 2, "Error reading from modem\n");
      return len;
    }
    blank_control_bytes(buf + len, n);
    len += n;
    buf[len] = '\0';
    NAMED_LOG_D(kListing, 5, "AT+CMGL Response so far:[%s]\n\n", buf);
    const int elapsed = static_cast<int>(platform::now() - started);
    switch (reception::cmgl_collection_end(std::string_view(buf, len))) {
      case reception::CmglEnd::listing_done:
        NAMED_LOG_P(kListing, 4, "Found end of +CMGL response. Response:[%s]\n", buf);
        return len;
      case reception::CmglEnd::nothing_listed:
        NAMED_LOG_P(kListing, 4,
                    "Found end of response, no +CMGL messages found. Response:[%s]\n", buf);
        return len;
      case reception::CmglEnd::more:
        break;
    }
    if (elapsed > 58) {
      NAMED_LOG_P(kListing, 4, "Timed out waiting for response. Elapsed: %d\n", elapsed);
      return len;
    }
    if (len > kListingBuffer - 2) {
      NAMED_LOG_P(kListing, 3, "Response buffer full. May have lost data. Response:[%s]\n",
                  buf);
      return len;
    }
    platform::sleep_for(2);
    timeout = 60 - static_cast<int>(platform::now() - started);
    if (timeout < 0) timeout = 0;
  }
}

}  // namespace

void CMGL_read_all_stored_messages() {
  const double started = platform::now();
  MLOG_P(3, "Reading Stored Messages on Modem\n");
  std::unique_ptr<char[]> buf(new (std::nothrow) char[kListingBuffer]);
  if (!buf) {
    MLOG_P(3, "Error allocating memory\n");
    return;
  }
  std::memset(buf.get(), 0, kListingBuffer);
  MLOG_P(4, "Clear TTY buffer by reading it\n");
  receive_new_sms();
  g_mdm.cmti_queue[0] = '\0';  // the listing replaces the queue

  if (g_mdm.modem_pdu_mode == 1) {
    MLOG_D(4, "Sending PDU command:[%s]\n", "AT+CMGL=4");
    at_command_write(g_mdm.ttyfd, "AT+CMGL=4");
  } else {
    MLOG_D(4, "Sending command:[%s]\n", "AT+CMGL=\"REC UNREAD\"");
    at_command_write(g_mdm.ttyfd, "AT+CMGL=\"REC UNREAD\"");
  }
  platform::sleep_for(1);
  g_mdm.cmgl_in_progress = 1;

  const int len = collect_listing(buf.get(), started);
  if (len > 0) {
    livelog(buf.get(), "RECV");
    CMGL_parse_indexes(buf.get());
  }
  g_mdm.cmgl_in_progress = 0;
  check_response_for_events(buf.get());
  buf.reset();
  MLOG_D(3, "Finished processing +CMGL response\n");
}

void CMGL_parse_indexes(const char* text) {
  if (text == nullptr || std::strstr(text, "+CMGL:") == nullptr) {
    MLOG_D(3, "No +CMGL: response found\n");
    return;
  }
  for (int index : reception::cmgl_indexes(text)) {
    log_printf(3, "debug: %s: %d: %s: Found CMGL index:[%d], tty: [%s]\n", kSource, __LINE__,
               __func__, index, g_mdm.global_ttySX);
    if (index > 0) CMGR_read_message(index);
  }
}

// ---- storage selection -------------------------------------------------

int set_reading_location(int location) {
  const char* command = location == 0   ? "AT+CPMS=\"SM\""
                        : location == 1 ? "AT+CPMS=\"ME\""
                                        : nullptr;
  if (command == nullptr || issue_command_and_wait_for_OK(g_mdm.ttyfd, command) != 0) {
    MLOG_P(3, "Error changing read location.\n");
    return -1;
  }
  g_mdm.reading_location = location;
  return 0;
}

int check_store_location() {
  const int remembered = g_mdm.reading_location;
  if (g_mdm.reading_location != 0) set_reading_location(0);
  char answer[2048];
  if (issue_command_and_return_OK_response(g_mdm.ttyfd, "AT+CPMS?", answer, 2047) != 0) {
    MLOG_D(2, "Error while checking storage location.");
    return -1;
  }
  int result = 0;
  if (std::strstr(answer, "\"ME\"") != nullptr) {
    MLOG_D(3, "Changing storage location to SIM. AT+CPMS? response:[%s]", answer);
    if (issue_command_and_wait_for_OK(g_mdm.ttyfd, "AT+CPMS=\"SM\",\"SM\",\"SM\"") != 0) {
      MLOG_D(2, "Error changing storage location to SIM.");
      return -1;
    }
    issue_command_and_wait_for_OK(g_mdm.ttyfd, "AT&W");
    result = 1;
  }
  if (g_mdm.reading_location != remembered) set_reading_location(remembered);
  return result;
}
