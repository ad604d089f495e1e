// Reception of messages delivered straight to the line as "+CMT:", in text and
// PDU format: parse, report to msgcore, log, and acknowledge with "AT+CNMA",
// which is queued on the channel: it goes out once the exchange in progress
// (if any) is over, never in the middle of another command's answer.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/encoding.h"
#include "common/logging.h"
#include "common/platform.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/modem/modem.h"
#include "mdmlink/receive/cmt_text.h"
#include "mdmlink/receive/reception.h"
#include "mdmlink/receive/received_text.h"
#include "mdmlink/receive/stored_text.h"
#include "mdmlink/server/server_link.h"

// Turns each "+CMT:" delivery into a datagram for msgcore. The constructor registers the handlers;
// the channel then passes each record to read_all_sms_from_buffer, which picks the text or PDU
// path by modem_pdu_mode. On both paths a message to be reported goes to the server link before
// "AT+CNMA" is queued, so one that msgcore did not take stays unacknowledged. "+CMTI:" lines only
// feed the queue of stored messages, which receive_new_sms works through after its own read.
static constexpr const char* kSource = "receive_cmt_sms";

namespace {

using reception::CmtStatus;
constexpr const char* kParse = "parse_CMT_message";  // lines written on its behalf carry its name
constexpr int kReadSize = 2048;

// The replacement for "+" configured now (read on every message).
int current_mung_char() {
  char value[128] = "";
  // A failed read of the setting gives the same -1 as a rejected value, and decode_received_text
  // then leaves "+" as it is.
  if (read_config_field("/var/config/mung.conf", "mung_incoming_sms_plus", value, sizeof value) != 0) return -1;
  return reception::mung_char_from_value(value);
}

void log_cmt_error(const std::string& text) {
  NAMED_LOG_C(kParse, 3, "Error parsing +CMT: message. Message[%s]\n", text.c_str());
}

// The text a delivery was read from: its line, "\r\n", its data, "\r\n" (the
// data only as far as it came).
std::string delivery_text(const at::Record& r) {
  std::string text = r.line + "\r\n" + r.body;
  if (r.complete) text += "\r\n";
  return text;
}

}  // namespace

Reception::Reception(Modem& modem, ServerLink& server)
    : modem_(modem), channel_(modem.channel()), server_(server) {
  register_handlers();
}

void Reception::register_handlers() {
  // The first function tells the channel how much data belongs to the header, the second gets the
  // finished record. Both capture this, so the object must stay where it is for as long as the
  // channel may call them. The mode is looked up when a header arrives, so a later change of
  // modem_pdu_mode counts.
  channel_.on_unsolicited(
      "+CMT:", [this](std::string_view header) { return reception::message_data(header, modem_.modem_pdu_mode == 1); },
      [this](const at::Record& r) { read_all_sms_from_buffer(r); });
  // No body function, because the index stands on the line itself. The handler only queues it; the
  // slot is read later by CMTI_process_queue.
  channel_.on_unsolicited("+CMTI:", nullptr, [this](const at::Record& r) { CMGR_read_all_CMTI(r.line.c_str()); });
}

void Reception::acknowledge() {
  // The command is issued when the channel runs its follow-ups, so the caller goes on without
  // knowing how the modem answered.
  channel_.queue_follow_up("AT+CNMA", [this] { channel_.issue_command_and_wait_for_OK("AT+CNMA"); });
}

void Reception::read_all_sms_from_buffer(const at::Record& cmt) {
  const std::string text = delivery_text(cmt);
  log_printf(5, "debug: %s: %d: %s:(buff:[%s], tty:[%s])\n", kSource, __LINE__, __func__, text.c_str(),
             mdm_log_device());
  // This must stay the same test as in register_handlers, which decided how the body was
  // collected: one line for PDU, counted characters for text.
  if (modem_.modem_pdu_mode == 1) {
    PDU_CMT_parse_msg(cmt);
  } else {
    parse_CMT_message(cmt);
  }
  MLOG_P(3, "Finished reading all +CMT in buffer\n");
}

// Refusals and drops decided by the header; true when the message goes on.
bool Reception::handle_cmt_status(CmtStatus status, const std::string& text, int byte_length) {
  // Only ok lets the message go on. MMS and empty messages are dropped but acknowledged, or the
  // network would deliver them again; the other refusals log the text and send no acknowledgement.
  switch (status) {
    case CmtStatus::ok:
      return true;
    case CmtStatus::bad_stamp:
      log_cmt_error(text);
      return false;
    case CmtStatus::sender_too_long:
      NAMED_LOG_C(kParse, 3, "Sender longer than %d characters, message refused.\n", reception::kSenderCapacity);
      log_cmt_error(text);
      return false;
    case CmtStatus::lost_csdh:
      NAMED_LOG_C(kParse, 3, "Error parsing +CMT: message. Lost AT+CSDH=1 setting. Message[%s]\n", text.c_str());
      NAMED_LOG_C(kParse, 2, "Resending modem init strings to fix short messages.\n");
      modem_.request_reinitialisation();
      log_cmt_error(text);
      return false;
    case CmtStatus::mms:
      NAMED_LOG_C(kParse, 3, "+CMT message contains MMS, ignoring...\n");
      acknowledge();
      return false;
    case CmtStatus::zero_length:
      NAMED_LOG_C(kParse, 3, "Zero Length Message, acknowledge and ignore.\n");
      acknowledge();
      return false;
    case CmtStatus::too_long:
      NAMED_LOG_C(kParse, 3, "message text is too long: %d characters, at most %d.\n", byte_length,
                  reception::kTextCapacity);
      log_cmt_error(text);
      return false;
    case CmtStatus::incomplete:
      NAMED_LOG_C(kParse, 3, "message text is incomplete.\n");
      log_cmt_error(text);
      return false;
  }
  // Every enumerator returns above, so this is reached only by a value outside the enumeration,
  // which counts as a refusal.
  return false;
}

void Reception::parse_CMT_message(const at::Record& cmt) {
  const std::string text = delivery_text(cmt);
  livelog(text.c_str(), "RECV");
  reception::CmtText m;
  const CmtStatus status = reception::parse_cmt_text(text, modem_.modem_encoding, modem_.configured_encoding, &m);
  // The sender may have been read even when the status is a refusal, so it is logged before the
  // status is looked at.
  if (!m.sender.empty()) MLOG_C(5, "message_to_server[%s%d^|^%s]\n", "SMSG", modem_.modem_index, m.sender.c_str());
  if (!handle_cmt_status(status, text, m.byte_length)) return;

  MLOG_C(4, "msg_length=%d, msg_bytelen=%d.\n", m.length, m.byte_length);
  // This test only decides about the log line. decode_received_text repeats it and does the
  // conversion.
  if ((m.encoding == 0 || m.encoding == 1) && modem_.modem_encoding >= 2) {
    log_printf(4, "\n%s: %d: %s: tty:[%s], Modem in Hex mode, Need to convert message to ASCII:[%s]\n", kSource,
               __LINE__, __func__, mdm_log_device(), m.data.c_str());
  }
  const std::string decoded = reception::decode_received_text(m.data, m.encoding, modem_.modem_encoding,
                                                              current_mung_char(), m.encoding == 0,
                                                              read_sevenbit_charset());
  char message_text[reception::kTextCapacity + 1] = "";
  std::snprintf(message_text, sizeof message_text, "%s", decoded.c_str());
  const std::string datagram =
      reception::received_datagram(modem_.modem_index, m.sender, m.date, m.time, message_text, m.encoding);
  if (datagram.empty()) {
    // Cannot happen within the capacities; never send a cut datagram.
    log_cmt_error(text);
    return;
  }
  // sms_log may cut message_text in place at "OK", so the datagram has to be built before this
  // call.
  sms_log(m.sender.c_str(), "RECV FROM", "recvlog", message_text);
  MLOG_C(4, "Send to msgcore:[%s]\n", datagram.c_str());
  if (server_.msgcore_send_message(datagram.c_str()) < 0) {
    // Neither sent nor kept: unacknowledged, the network delivers it again.
    MLOG_C(3, "Message not handed to msgcore, not acknowledged.\n");
    return;
  }
  modem_.stats.received_count += 1;
  MLOG_C(3, "Call function to send:[%s]\n", "AT+CNMA");
  acknowledge();
}

// The result tells whether a message was reported, not whether it was acknowledged: an MMS or
// compressed message is acknowledged and still gives -1.
int Reception::PDU_CMT_parse_msg(const at::Record& cmt) {
  const std::string text = cmt.line + "\r\n" + cmt.body;
  MLOG_P(5, "+CMT PDU message to parse:[%s]", text.c_str());
  reception::PduLocation where;
  const reception::PduStatus status = reception::locate_pdu(text, "+CMT:", 1, &where);
  if (where.length >= 0) MLOG_P(5, "TPDU Length (bytes): %d", 2 * where.length);
  int result = -1;
  // The pointer leads into the local text, which must therefore outlive the call. The decoder
  // reads to the end of the string and does not use the length.
  if (status == reception::PduStatus::ok) result = PDU_parse_msg_data(text.c_str() + where.tpdu_offset, where.length);
  if (status == reception::PduStatus::ok && result > 0) {
    MLOG_P(3, "Send acknowledgement to modem for received message.");
    acknowledge();
    return 1;
  }
  if (status == reception::PduStatus::ok && result == 0) {
    // A result of 0 means either compressed or MMS. last_pdu_status_, set by the call just made,
    // tells which.
    if (last_pdu_status_ == PduDecodeStatus::compressed) {
      MLOG_P(3, "Message is compressed. Compression is not supported, rejecting message.");
    }
    acknowledge();
    return -1;
  }
  MLOG_P(3, "Error parsing PDU +CMT message!");
  return -1;
}

void Reception::receive_new_sms() {
  platform::sleep_for(1);
  if (channel_.read_now(kReadSize) > 0) {
    const std::string& read = channel_.last_read();
    MLOG_D(4, "modem response buff:[%s]\n", read.c_str());
    livelog(read.c_str(), "RECV");
    // A signal answer that came late still gives the reading.
    for (const std::string& line : channel_.stream().take_loose()) {
      const std::size_t csq = line.find("CSQ:");
      // Cutting the line at "CSQ:" drops whatever stands before it. A line without a reading gives
      // -1 and leaves the stored signal unchanged.
      const int reading = csq == std::string::npos ? -1 : parse_signal_reading(std::string_view(line).substr(csq));
      if (reading >= 0) modem_.stats.set_signal(reading);
    }
  }
  // This runs even when nothing was read, and before the queue is processed, because every slot
  // read there starts an "AT+CMGR" exchange of its own on this channel.
  channel_.complete();
  CMTI_process_queue();
}
