// Pure pieces of the stored-message reader: the queue of announced indexes,
// the indexes of a listing, and the text-format "+CMGR:" answer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace reception {

constexpr int kCmgrSenderBuffer = 50;  // bytes of the caller's sender buffer
constexpr int kCmtiQueueLimit = 508;   // characters of cmti_queue that still take an index

// The storage index a "+CMTI:" line announces: the number after its first
// comma; false when it has none.
bool cmti_index(std::string_view line, int* index);

// Appends "<index>," to a queue of `capacity` bytes when it holds fewer than
// kCmtiQueueLimit characters and the entry fits; false when dropped, or when
// the index is queued already (one read serves every announcement of a slot).
bool cmti_queue_append(char* queue, std::size_t capacity, int index);

// True when the queue text "3,7,150," already holds the index.
bool cmti_queue_holds(std::string_view queue, int index);

// The numbers of a queue text "3,7,150,".
std::vector<int> cmti_queue_numbers(std::string_view queue);

// The number after "+CMGL:" of a listing line.
int cmgl_index(std::string_view line);

// False for a text-format listing line of a message stored to be sent
// ("STO UNSENT", "STO SENT"); true for a received one, read or not.
bool cmgl_received(std::string_view line);

// The text-format "+CMGR:" answer.
enum class CmgrStatus {
  ok,
  no_cmgr,          // not a "+CMGR:" line
  parse_error,      // a part missing
  sender_too_long,  // longer than kCmgrSenderBuffer - 1 characters
  lost_csdh,        // zone or address type missing: AT+CSDH=0
  mms,              // first octet bit 0x40 and data coding 64 or more
  no_sca,           // no service-centre address in double quotes
  too_long,         // more data than reception::kTextCapacity
};

struct CmgrText {
  std::string sender;
  std::string date;
  std::string time;
  int first_octet = 0;
  int data_coding = 0;
  int encoding = 0;
  std::string data;  // as shown on the line
};

// Parses the header line of a "+CMGR:" answer and the data that follows it.
CmgrStatus parse_cmgr_text(std::string_view header, std::string_view data, int configured_encoding,
                           CmgrText* out);

}  // namespace reception
