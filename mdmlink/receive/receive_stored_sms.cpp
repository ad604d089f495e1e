// Reading of stored messages: indexes announced by "+CMTI:", reading
// ("AT+CMGR"), reporting and deleting ("AT+CMGD").
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/encoding.h"
#include "common/logging.h"
#include "common/platform.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/modem/modem.h"
#include "mdmlink/receive/reception.h"
#include "mdmlink/receive/received_text.h"
#include "mdmlink/receive/stored_text.h"
#include "mdmlink/server/server_link.h"

// Fetches messages the modem has stored, reports them to msgcore and deletes them. An announced
// index waits in cmti_queue until CMTI_process_queue moves it to cmti_unread_ and has
// CMGR_read_message read the slot. That method asks up to kReadTries times, hands the record to
// the text or PDU parser, and calls deletesms once the parser accepts it or the last answer still
// fails to parse. New announcements, and even a nested run of the queue, can come in during a
// read, so an index leaves both shared lists before its read begins.
static constexpr const char* kSource = "receive_stored_sms";

namespace {

// The last try is special: an answer that cannot be parsed then gets its message deleted, while
// silence or mixed answers leave it in its slot.
constexpr int kReadTries = 4;
constexpr int kAnswerSize = 2048;
constexpr int kReadTimeout = 30;
constexpr const char* kRead = "CMGR_read_message";

}  // namespace

// ---- the queue of announced indexes ------------------------------------

void Reception::CMGR_read_all_CMTI(const char* line) {
  int index = 0;
  // A line without a readable index is ignored, and so is an index of 0 or less.
  if (line == nullptr || !reception::cmti_index(line, &index)) return;
  MLOG_P(3, "Found +CMTI Index - %d\n", index);
  if (index > 0) CMTI_add_to_queue(index);
}

void Reception::CMTI_add_to_queue(int index) {
  // The modem may announce one slot many times; each extra read of a slot
  // already read and deleted would fail four times, with nothing sent meanwhile.
  const bool waiting = std::find(cmti_unread_.begin(), cmti_unread_.end(), index) != cmti_unread_.end();
  // An index waiting for its read is in cmti_queue or, once a run has started, in cmti_unread_, so
  // both are searched. The slot being read is in neither, so a new announcement of it is accepted.
  if (waiting || reception::cmti_queue_holds(cmti_queue, index)) {
    MLOG_P(3, "Index %d already queued, announcement merged. CMTI queue:[%s]\n", index, cmti_queue);
    return;
  }
  // Index 7 is stored as "7,". When the queue has reached its limit or the entry does not fit, the
  // index is not added and nothing is logged.
  if (reception::cmti_queue_append(cmti_queue, sizeof cmti_queue, index)) {
    MLOG_P(3, "Added Index: %d. CMTI queue:[%s]\n\n", index, cmti_queue);
  }
}

void Reception::CMTI_process_queue() {
  if (cmti_queue[0] == '\0') return;
  MLOG_P(3, "Process CMTI queue:[%s]\n\n", cmti_queue);
  // Indexes announced while the copy is read go into the emptied queue.
  const std::string copy = cmti_queue;
  cmti_queue[0] = '\0';
  // A read may run this again from inside its own wait: the copy then joins
  // what the outer run has still to read, and is read by whichever run is first.
  const std::vector<int> numbers = reception::cmti_queue_numbers(copy);
  // Suppose the outer run still has 3 and 7 to read and a nested run finds "9,": the list becomes
  // 3, 7, 9, the nested run reads all three, and the outer loop then finds it empty and ends.
  cmti_unread_.insert(cmti_unread_.end(), numbers.begin(), numbers.end());
  // The list may grow or be emptied during a read, so no iterator or count is kept from one round
  // to the next.
  while (!cmti_unread_.empty()) {
    // Taken off before its read: an announcement during the read may be a
    // new message stored in the slot just deleted.
    const int index = cmti_unread_.front();
    cmti_unread_.erase(cmti_unread_.begin());
    // Numbers outside 1 to 99 are taken off without a read: of "3,7,150," only slots 3 and 7 are
    // read.
    if (index < 1 || index > 99) continue;
    MLOG_P(3, "Read CMGR message slot:[%d]\n", index);
    CMGR_read_message(index);
  }
  MLOG_P(3, "Finished processing CMTI queue\n\n");
}

// ---- reading one stored message ----------------------------------------

void Reception::CMGR_read_message(int index, bool from_listing) {
  if (index <= 0) return;
  char command[32];
  std::snprintf(command, sizeof command, "%s=%d", "AT+CMGR", index);
  // A slot number has meaning only within one storage location. Announced indexes are read in
  // location 0; an index from a listing needs the location that is already selected.
  if (modem_.reading_location != 0 && !from_listing) modem_.set_reading_location(0);

  // Taken once, so that the shape of the answer and the parser chosen below agree on every
  // attempt, even if the modem is reinitialised in between.
  const bool pdu = modem_.modem_pdu_mode == 1;
  const at::AnswerSpec shape{"+CMGR:", "+CMGR:",
                            [pdu](std::string_view h) { return reception::message_data(h, pdu); }, false};
  for (int attempt = 1; attempt <= kReadTries; ++attempt) {
    const AtChannel::LineWrite w = channel_.write_line(command, shape);
    // A failed write ends the reading at once, with no further attempt and no deletion.
    if (!w.ok()) {
      NAMED_LOG_P(kRead, 3, "Error Writing! n1: %d, n2: %d\n", static_cast<int>(w.text), static_cast<int>(w.end));
      channel_.complete();
      return;
    }
    NAMED_LOG_D(kRead, 4, "Command Sent to Modem:[%s=%d]\n", "AT+CMGR", index);
    livelog(command, "SEND");
    MLOG_P(4, "Waiting for response to %s\n", command);
    platform::sleep_for(3);
    const int n = channel_.wait_for_response(kAnswerSize, kReadTimeout);
    // Answer and text are copied because they are used after complete() has closed the exchange;
    // cmgr below points into this copy.
    const at::Answer answer = channel_.answer();
    const std::string collected = channel_.collected();
    channel_.complete();
    if (n < 0) {
      MLOG_P(3, "Error reading response to %s=%d:[%s]\n\n", "AT+CMGR", index, collected.c_str());
      if (attempt == kReadTries) break;
      platform::sleep_for(1);
      continue;
    }
    MLOG_P(3, "Response to %s=%d: [%s]\n\n", "AT+CMGR", index, collected.c_str());
    int headers = 0;
    for (const at::Record& r : answer.records) headers += r.line.compare(0, 6, "+CMGR:") == 0;
    // With two headers it is unclear which text belongs to this index, and deleting the slot on
    // the strength of the wrong one could lose a message.
    if (headers > 1) {
      if (attempt == kReadTries) return;  // two answers mixed up four times: the message stays
      continue;                           // ask again
    }
    const at::Record* cmgr = answer.first("+CMGR:");
    const at::Record none;
    char sender[reception::kCmgrSenderBuffer] = "";
    // When no "+CMGR:" came, the empty record makes either parser return a negative value, so this
    // case takes the same retry path as a bad answer.
    const int result = pdu ? PDU_CMGR_parse_message(cmgr ? *cmgr : none) : CMGR_parse_message(cmgr ? *cmgr : none, sender);
    if (result >= 0) {
      // PDU_parse_msg_data counts its own messages, so counting here in PDU mode would count them
      // twice.
      if (!pdu) modem_.stats.received_count += 1;
      deletesms(index);
      return;
    }
    if (attempt == kReadTries) {
      MLOG_C(3, "Error parsing Message, Index: %d, Deleting message:[%s]\n", index, collected.c_str());
      deletesms(index);
      return;
    }
    // Only -3, the sign of lost header settings, reinitialises the modem before the next attempt.
    // Other failures just ask again.
    if (result == -3) {
      MLOG_C(3, "Parse Error. Modem must have reset.\n");
      modem_.reinitialise();
    }
  }
  MLOG_P(2, "Failed 3 times. Giving up on message=%d\n", index);
}

// Returns 0 when the slot may be deleted (reported, or an MMS to ignore), -3 when the modem needs
// its settings again, and -1 or -2 for other failures. A non-null sender must have room for
// kCmgrSenderBuffer bytes and is filled before the status is checked.
int Reception::CMGR_parse_message(const at::Record& cmgr, char* sender) {
  if (cmgr.line.compare(0, 6, "+CMGR:") != 0) return -2;
  MLOG_C(5, "command:[%s%d]\n", "SMSG", modem_.modem_index);

  reception::CmgrText m;
  const reception::CmgrStatus status = reception::parse_cmgr_text(cmgr.line, cmgr.body, modem_.configured_encoding, &m);
  if (sender != nullptr) std::snprintf(sender, reception::kCmgrSenderBuffer, "%s", m.sender.c_str());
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
      MLOG_P(3, "calling resetmodem(ttyfd:%d) because sca is null\n", channel_.fd());
      // The caller has already completed its exchange, so the reset does not cut into one. The -2
      // then makes the caller ask again while it has attempts left.
      modem_.resetmodem();
      return -2;
    case reception::CmgrStatus::too_long:
      MLOG_C(3, "message text is too long, at most %d characters.\n", reception::kTextCapacity);
      MLOG_C(3, "System Error when parsing CMGR message!\n");
      return -1;
    case reception::CmgrStatus::sender_too_long:
      MLOG_C(3, "Sender longer than %d characters, message refused.\n", reception::kCmgrSenderBuffer - 1);
      MLOG_C(3, "Parse Error when parsing CMGR message!\n");
      return -2;
    case reception::CmgrStatus::no_cmgr:
    case reception::CmgrStatus::parse_error:
      MLOG_C(3, "Parse Error when parsing CMGR message!\n");
      return -2;
  }

  // The text follows the message's own encoding, as for "+CMT:" deliveries.
  const std::string decoded = reception::decode_received_text(m.data, m.encoding, modem_.modem_encoding, -1,
                                                              m.encoding == 0, read_sevenbit_charset());
  char message_text[reception::kTextCapacity + 1] = "";
  std::snprintf(message_text, sizeof message_text, "%s", decoded.c_str());
  const std::string datagram =
      reception::received_datagram(modem_.modem_index, m.sender, m.date, m.time, message_text, m.encoding);
  if (datagram.empty()) {
    MLOG_C(3, "System Error when parsing CMGR message!\n");
    return -1;
  }
  sms_log(m.sender.c_str(), "RECV FROM", "recvlog", message_text);
  MLOG_C(3, "Send to msgcore:[%s]\n", datagram.c_str());
  if (server_.msgcore_send_message(datagram.c_str()) < 0) {
    MLOG_C(3, "System Error when parsing CMGR message!\n");
    return -1;
  }
  return 0;
}

int Reception::PDU_CMGR_parse_message(const at::Record& cmgr) {
  const std::string text = cmgr.line.empty() ? std::string() : cmgr.line + "\r\n" + cmgr.body;
  MLOG_P(5, "+CMGR PDU message to parse:[%s]", text.c_str());
  reception::PduLocation where;
  // In "+CMGR: 1,,23" the length follows the second comma: 23 octets, so at least 46 hexadecimal
  // digits must be there for the transfer unit.
  const reception::PduStatus status = reception::locate_pdu(text, "+CMGR:", 2, &where);
  if (where.length >= 0) MLOG_P(5, "TPDU Length (bytes): %d", 2 * where.length);
  // Here 0 counts as success, unlike in PDU_CMT_parse_msg: a stored MMS or compressed message is
  // finished with, and the caller deletes it.
  if (status == reception::PduStatus::ok && PDU_parse_msg_data(text.c_str() + where.tpdu_offset, where.length) >= 0) {
    return 1;
  }
  MLOG_P(3, "Error parsing PDU +CMGR message!");
  return -1;
}

void Reception::deletesms(int index) {
  char command[32];
  std::snprintf(command, sizeof command, "%s=%d", "AT+CMGD", index);
  const bool written = channel_.write_line(command).ok();
  livelog(command, "SEND");
  if (!written) {
    // Both ways out call complete(), which ends the exchange for the next command. The modem's
    // answer is logged but not interpreted.
    channel_.complete();
    return;
  }
  channel_.read_after_wait(kAnswerSize, kReadTimeout);
  const std::string answer = channel_.last_read();
  MLOG_P(3, "Delete SMS Index %d Response:[%s]\n", index, answer.c_str());
  if (!answer.empty()) livelog(answer.c_str(), "RECV");
  channel_.complete();
}
