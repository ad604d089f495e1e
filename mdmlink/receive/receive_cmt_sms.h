// Reception of messages the modem delivers straight to the line ("+CMT:").
#pragma once

#include <string>
#include <string_view>

#include "common/encoding.h"

void receive_new_sms();
void read_all_sms_from_buffer(const char* text);
void parse_CMT_message(const char* text);
int PDU_CMT_parse_msg(const char* text);

// Pure pieces of reception, shared with the stored-message reader: no I/O, no
// logging, no process state.
namespace reception {

constexpr int kSenderCapacity = 50;        // characters of a sender
// Characters of message data as shown on the line: the longest a valid message
// can have in any of the modem's character sets (160 septets shown as
// hexadecimal text; 70 UCS2 characters and 140 octets take 280).
constexpr int kTextCapacity = 320;

// The encoding digit of a received message for a data coding value: 8 gives 2,
// 4 gives 1, 0 gives 0, anything else the configured encoding.
int encoding_from_data_coding(int data_coding, int configured_encoding);

// The "SMSG" datagram of a received message (wire::received_message); empty
// when it would not fit what the server reads.
std::string received_datagram(int modem_index, const std::string& sender, const std::string& date,
                              const std::string& time, const char* text, int encoding);

// The text of a received message from its data as shown on the line: hexadecimal
// pairs turned into bytes when the message is text or 8-bit data and the modem
// shows everything as hexadecimal, "+" replaced by mung_char (when 0 < mung_char
// < 256 and not "+"), then GSM 7-bit converted to ISO-8859-1 when convert_7bit.
std::string decode_received_text(const std::string& data, int encoding, int modem_encoding,
                                 int mung_char, bool convert_7bit, SevenBitCode code);

// The replacement character code for "+" from the mung_incoming_sms_plus value
// (decimal, "0x" hexadecimal or leading-"0" octal; the low 8 bits are used).
// -1 when "+" stays: no value, 43, or a code of 0 (which would cut the text).
int mung_char_from_value(const char* value);

// The text-format "+CMT:" header and data.
enum class CmtStatus {
  ok,
  bad_stamp,        // failure before the time stamp is complete
  sender_too_long,  // more than kSenderCapacity characters
  lost_csdh,        // failure after the time stamp: header values missing
  mms,              // first octet bit 0x40 and data coding 64 or more
  zero_length,
  too_long,         // more data characters announced than kTextCapacity
  incomplete,       // the data has not all arrived
};

struct CmtText {
  std::string sender;
  std::string date;
  std::string time;
  int first_octet = 0;
  int data_coding = 0;
  int length = 0;       // as announced
  int encoding = 0;
  int byte_length = 0;  // characters of data to take
  std::string data;     // as shown on the line
};

// Parses text starting at a "+CMT:". Header positions are looked for only within
// the header line. Fields are filled as far as they were read.
CmtStatus parse_cmt_text(std::string_view text, int modem_encoding, int configured_encoding,
                         CmtText* out);

// Where the transfer unit of a PDU-format "+CMT:" or "+CMGR:" answer lies.
enum class PduStatus {
  ok,
  bad_start,      // shorter than 20 characters or not starting with the prefix
  no_length,      // no comma before the length
  short_length,   // length of 12 octets or less
  no_line_end,    // no carriage return after the length
  short_pdu,      // fewer hexadecimal digits than the length announces
};

struct PduLocation {
  int length = -1;            // octets of the transfer unit, -1 when not read
  std::size_t tpdu_offset = 0;  // where the transfer unit starts in the text
};

// prefix "+CMT:" (length after the first comma) or "+CMGR:" (after the second).
PduStatus locate_pdu(std::string_view text, std::string_view prefix, int comma_count,
                     PduLocation* out);

}  // namespace reception
