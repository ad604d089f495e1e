// Pure pieces shared by both ways of receiving: capacities, the encoding of a
// received message, its text from the data as the modem shows it, and the
// data that a "+CMT:", "+CMGR:" or "+CMGL:" line announces.
#pragma once

#include <string>
#include <string_view>

#include "common/encoding.h"
#include "mdmlink/channel/at_stream.h"

namespace reception {

constexpr int kSenderCapacity = 50;  // characters of a sender
// Characters of message data as shown on the line: the longest a valid message
// can have in any of the modem's character sets (160 septets shown as
// hexadecimal text; 70 UCS2 characters and 140 octets take 280).
constexpr int kTextCapacity = 320;

// The encoding digit of a received message for a data coding value: 8 gives 2,
// 4 gives 1, 0 gives 0, anything else the configured encoding.
int encoding_from_data_coding(int data_coding, int configured_encoding);

// The text of a received message from its data as shown on the line: hexadecimal
// pairs turned into bytes when the message is text or 8-bit data and the modem
// shows everything as hexadecimal, "+" replaced by mung_char (when 0 < mung_char
// < 256 and not "+"), then 7-bit text converted to ISO-8859-1 with `code` when
// convert_7bit.
std::string decode_received_text(const std::string& data, int encoding, int modem_encoding, int mung_char,
                                 bool convert_7bit, SevenBitCode code);

// The replacement character code for "+" from the mung_incoming_sms_plus value
// (decimal, "0x" hexadecimal or leading-"0" octal; the low 8 bits are used).
// -1 when "+" stays: no value, 43, or a code of 0 (which would cut the text).
int mung_char_from_value(const char* value);

// The "SMSG" datagram of a received message (wire::received_message); empty
// when it would not fit what the server reads.
std::string received_datagram(int modem_index, const std::string& sender, const std::string& date,
                              const std::string& time, const char* text, int encoding);

// The data a message line announces. In text format the length in its last
// field (at most kTextCapacity): that many characters, whatever they are, and
// the rest of the line they end in; in PDU format, and when the length cannot
// be read, the next line (a PDU is hexadecimal text on one line).
at::Body message_data(std::string_view header, bool pdu_format);

}  // namespace reception
