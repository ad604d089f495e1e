// Pure PDU codecs, apart from the modem, the logger and the server channel:
// the SMS-SUBMIT built for one span and the SMS-DELIVER read from a received
// transfer unit. PDU_format_data (send/) and PDU_parse_msg_data (receive/) are
// the thin wrappers that log, check numbers and report.
#pragma once

#include <string>
#include <string_view>

#include "common/encoding.h"

// ---- SMS-SUBMIT ----------------------------------------------------------

// One span to encode. `text` is the span's own text (L bytes): GSM 7-bit
// codes for enctype 0, bytes for 1, UCS2 hexadecimal digits for 2 and above.
struct PduSubmitSpan {
  std::string_view number;  // digits, with or without a leading "+"
  int enctype = 0;
  bool joined = false;      // concatenation header instead of a part marker
  int ref = 0;              // concatenation reference, 0-255
  int span = 1;
  int total_spans = 1;
  std::string_view marker;  // the visible part marker of a span not joined ("" for none)
  std::string_view text;
};

// The digits as swapped semi-octets: "5551234" -> "551532f4".
std::string pdu_swap_digits(std::string_view digits);

// The whole SMS-SUBMIT as lowercase hexadecimal text, service-centre part
// "00" first, without the final Ctrl-Z. Empty when the span cannot be encoded:
// a joined message of more than 255 spans (the header holds one octet each)
// or a reference outside 0-255.
std::string pdu_encode_submit(const PduSubmitSpan& span);

// ---- SMS-DELIVER ---------------------------------------------------------

// Longest user data of a valid message: 160 septets, or 140 octets.
constexpr int kPduMaxSeptets = 160;
constexpr int kPduMaxOctets = 140;
// Sender capacity: a digit count that with 2 exceeds this leaves it empty.
constexpr int kPduSenderSize = 50;

enum class PduDecodeStatus {
  ok,          // decoded
  compressed,  // data coding with bit 5 set (general groups): not decoded
  mms,         // a user-data header with a group-1111 message class: not decoded
  wrong_type,  // not an SMS-DELIVER
  truncated,   // the text ends before a field or the announced user data
  too_long,    // user data longer than any valid message
  bad_text,    // the 7-bit or 8-bit text could not be unpacked
};

struct PduDeliver {
  int data_coding = 0;
  int address_length = 0;  // digits announced for the sender
  int user_data_length = 0;
  std::string sender;      // digits in order, no "+" (an alphanumeric sender as its
                           // text); empty when it did not fit
  std::string date;        // "yy/mm/dd"
  std::string time;        // "hh:mm:ss"
  int encoding = 0;        // the encoding digit: 0, 1 or 2
  std::string text;        // Latin-1, bytes up to the first zero byte, or hexadecimal digits
  bool header_left_no_text = false;  // the user-data header took all the user data
};

// Decodes a transfer unit given as hexadecimal text from its first octet
// (after the service-centre part). Text that follows the unit is ignored;
// nothing past the end of `pdu` is read. 7-bit text is converted to
// ISO-8859-1 with `code` (the `sevenbit-charset` setting).
//
// Rules for units that are not plainly valid:
//  - a field, or the user data its length announces, that ends past the text:
//    truncated (refused);
//  - a user-data length above 160 septets or 140 octets: too_long (refused);
//  - a user-data header that takes all the user data or claims more than it
//    holds: ok with an empty text and header_left_no_text set; nothing after
//    the header is read;
//  - a sender of more than 48 digits: ok with an empty sender;
//  - data codings whose text is passed on as hexadecimal digits (message
//    classes of the general group, message waiting): exactly the digits of the
//    user data, which for 7-bit codings means the octets its septets fill;
//  - group 1111 (0xF0-0xFF, message classes such as class 0 "flash"): not
//    compressed; 7-bit text or 8-bit data by bit 2, decoded as data coding 0
//    or 4 are; with a user-data header it is an MMS notification: mms;
//  - an alphanumeric sender (type of number 101) is GSM 7-bit text.
PduDecodeStatus pdu_decode_deliver(std::string_view pdu, SevenBitCode code, PduDeliver* out);

// The received-message datagram for the server (wire::received_message):
// "SMSG<index>^|^sender^|^date^|^time^|^text^|^encoding^|^"; empty when it
// would not fit what the server reads.
std::string pdu_deliver_datagram(int modem_index, const PduDeliver& msg);
