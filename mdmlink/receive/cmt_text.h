// Pure parsers of a "+CMT:" delivery: the text-format header and its data, and
// where the transfer unit of a PDU-format "+CMT:" or "+CMGR:" lies.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace reception {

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

// Parses text starting at a "+CMT:": the header line, "\r\n" and the data.
// Header positions are looked for only within the header line, so a header
// whose line has not ended lacks its length (lost_csdh). Fields are filled as
// far as they were read.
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
