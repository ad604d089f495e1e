// The periodic sweep of the storage: the SIM, then the modem memory, each
// listed with "AT+CMGL" and every listed received message (read or not) read,
// reported and deleted.
// A listed message's text is data: whatever it holds ("OK", "+CMGL:"), it
// neither ends the listing nor adds to it.
#include <string>

#include "common/logging.h"
#include "common/platform.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/modem/modem.h"
#include "mdmlink/receive/reception.h"
#include "mdmlink/receive/received_text.h"
#include "mdmlink/receive/stored_text.h"

static constexpr const char* kSource = "receive_stored_sms";

namespace {

constexpr int kListingBuffer = 35350;
constexpr const char* kListing = "CMGL_read_all_stored_messages";
constexpr const char* kTextListing = "AT+CMGL=\"ALL\"";

// Reads the listing until its final result, a failed read, the 58-second limit
// or a full buffer; the characters collected.
int collect_listing(AtChannel& channel, double started) {
  int len = 0;
  int timeout = 60;
  for (;;) {
    const int n = channel.read_after_wait(kListingBuffer - len, timeout);
    if (n < 0) {
      NAMED_LOG_P(kListing, 2, "Error reading from modem\n");
      return len;
    }
    len += n;
    const char* so_far = channel.collected().c_str();
    NAMED_LOG_D(kListing, 5, "AT+CMGL Response so far:[%s]\n\n", so_far);
    const int elapsed = static_cast<int>(platform::now() - started);
    if (channel.stream().done()) {
      if (channel.answer().has("+CMGL:")) {
        NAMED_LOG_P(kListing, 4, "Found end of +CMGL response. Response:[%s]\n", so_far);
      } else {
        NAMED_LOG_P(kListing, 4, "Found end of response, no +CMGL messages found. Response:[%s]\n", so_far);
      }
      return len;
    }
    if (elapsed > 58) {
      NAMED_LOG_P(kListing, 4, "Timed out waiting for response. Elapsed: %d\n", elapsed);
      return len;
    }
    if (len > kListingBuffer - 2) {
      NAMED_LOG_P(kListing, 3, "Response buffer full. May have lost data. Response:[%s]\n", so_far);
      return len;
    }
    platform::sleep_for(2);
    timeout = 60 - static_cast<int>(platform::now() - started);
    if (timeout < 0) timeout = 0;
  }
}

}  // namespace

void Reception::process_rec_unread() {
  MLOG_P(3, "Process all messages stored on SIM.\n");
  modem_.set_reading_location(0);
  CMGL_read_all_stored_messages();
  MLOG_P(3, "Process all messages stored on Flash.\n");
  modem_.set_reading_location(1);
  CMGL_read_all_stored_messages();
  modem_.set_reading_location(0);
}

void Reception::CMGL_read_all_stored_messages() {
  const double started = platform::now();
  MLOG_P(3, "Reading Stored Messages on Modem\n");
  MLOG_P(4, "Clear TTY buffer by reading it\n");
  receive_new_sms();
  cmti_queue[0] = '\0';  // the listing replaces the queue

  const bool pdu = modem_.modem_pdu_mode == 1;
  const at::AnswerSpec shape{"", "+CMGL:", [pdu](std::string_view h) { return reception::message_data(h, pdu); },
                            false};
  if (pdu) {
    MLOG_D(4, "Sending PDU command:[%s]\n", "AT+CMGL=4");
    channel_.at_command_write("AT+CMGL=4", shape);
  } else {
    // Read ones too: a message that a listing or a read marked read, and that
    // was never reported and deleted (the process killed, the line lost), would
    // otherwise stay in storage for good.
    MLOG_D(4, "Sending command:[%s]\n", kTextListing);
    channel_.at_command_write(kTextListing, shape);
  }
  platform::sleep_for(1);

  const int len = collect_listing(channel_, started);
  channel_.stream().finish();  // a listed text still arriving is given up with the listing
  const at::Answer listing = channel_.answer();
  if (len > 0) livelog(channel_.collected().c_str(), "RECV");
  channel_.complete();
  if (len > 0) CMGL_parse_indexes(listing);
  MLOG_D(3, "Finished processing +CMGL response\n");
}

void Reception::CMGL_parse_indexes(const at::Answer& listing) {
  if (!listing.has("+CMGL:")) {
    MLOG_D(3, "No +CMGL: response found\n");
    return;
  }
  for (const at::Record& r : listing.records) {
    if (r.line.compare(0, 6, "+CMGL:") != 0) continue;
    if (modem_.modem_pdu_mode != 1 && !reception::cmgl_received(r.line)) continue;  // not a received message
    const int index = reception::cmgl_index(r.line);
    log_printf(3, "debug: %s: %d: %s: Found CMGL index:[%d], tty: [%s]\n", kSource, __LINE__, __func__, index,
               mdm_log_device());
    if (index > 0) CMGR_read_message(index, true);
  }
}
