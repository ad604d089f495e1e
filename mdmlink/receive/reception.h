// Reception of messages: deliveries straight to the line ("+CMT:"), messages
// announced in storage ("+CMTI:") and the sweeps of the storage. Each message
// is parsed, reported to the server, logged, and acknowledged or deleted.
#pragma once

#include <vector>

#include "mdmlink/channel/at_channel.h"
#include "mdmlink/pdu/pdu_codec.h"
#include "mdmlink/receive/cmt_text.h"

class Modem;
class ServerLink;

class Reception {
 public:
  // Registers the "+CMT:" and "+CMTI:" handlers on the modem's channel.
  Reception(Modem& modem, ServerLink& server);
  Reception(const Reception&) = delete;
  Reception& operator=(const Reception&) = delete;

  char cmti_queue[512] = "";  // announced indexes, each followed by ","

  // ---- deliveries (receive_cmt_sms.cpp) ----------------------------------------
  // Takes in what waits on the line, then reads the announced messages.
  void receive_new_sms();
  // A "+CMT:" line and its data: parsed in the format the modem is in.
  void read_all_sms_from_buffer(const at::Record& cmt);
  void parse_CMT_message(const at::Record& cmt);
  int PDU_CMT_parse_msg(const at::Record& cmt);  // 1 reported; -1 not reported

  // ---- stored messages (receive_stored_sms.cpp) -----------------------------------
  void CMGR_read_all_CMTI(const char* line);
  void CMTI_add_to_queue(int index);
  void CMTI_process_queue();
  // Reads, reports and deletes one stored message. from_listing: it was listed
  // in the storage selected now, which is kept (else reading switches to the SIM).
  void CMGR_read_message(int index, bool from_listing = false);
  // The "+CMGR:" line and its data: 0 reported (or ignored as "MMS"); -1
  // system error; -2 parse error; -3 the modem lost "AT+CSDH=1".
  int CMGR_parse_message(const at::Record& cmgr, char* sender);
  int PDU_CMGR_parse_message(const at::Record& cmgr);  // 1 decoded; -1 error
  void deletesms(int index);

  // ---- sweeps (stored_listing.cpp) --------------------------------------------------
  void process_rec_unread();
  void CMGL_read_all_stored_messages();
  void CMGL_parse_indexes(const at::Answer& listing);

  // ---- the PDU decoder's report (pdu_received.cpp) ------------------------------------
  // 1 reported; 0 compressed or an MMS notification, nothing reported; -1 error.
  int PDU_parse_msg_data(const char* pdu, int length);
  PduDecodeStatus last_pdu_status() const { return last_pdu_status_; }

 private:
  void register_handlers();
  void acknowledge();
  bool handle_cmt_status(reception::CmtStatus status, const std::string& text, int byte_length);

  // The indexes of the queue copy being processed that are not read yet.
  std::vector<int> cmti_unread_;
  Modem& modem_;
  AtChannel& channel_;
  ServerLink& server_;
  PduDecodeStatus last_pdu_status_ = PduDecodeStatus::ok;
};
