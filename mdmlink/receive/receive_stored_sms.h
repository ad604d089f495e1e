// Reading of messages kept in the SIM or the modem memory ("+CMTI:", sweeps).
#pragma once

#include <string>
#include <string_view>
#include <vector>

void CMGR_read_all_CMTI(const char* text);
void CMTI_add_to_queue(int index);
void CMTI_process_queue();
void CMGR_read_message(int index);
int CMGR_parse_message(const char* text, char* sender);
int PDU_CMGR_parse_message(const char* text);
void deletesms(int index);
void process_rec_unread();
void CMGL_read_all_stored_messages();
void CMGL_parse_indexes(const char* text);
int set_reading_location(int location);
int check_store_location();

// Pure pieces of the stored-message reader: no I/O, no logging, no process state.
namespace reception {

constexpr int kCmgrSenderBuffer = 50;  // bytes of the caller's sender buffer
constexpr int kCmtiQueueLimit = 508;   // characters of cmti_queue that still take an index

// The storage indexes announced by every "+CMTI:" of a text: the number after
// the comma that follows it on its line (occurrences without one are skipped).
std::vector<int> cmti_indexes(std::string_view text);

// Appends "<index>," to a queue of `capacity` bytes when it holds fewer than
// kCmtiQueueLimit characters and the entry fits; false when dropped.
bool cmti_queue_append(char* queue, std::size_t capacity, int index);

// The numbers of a queue text "3,7,150,".
std::vector<int> cmti_queue_numbers(std::string_view queue);

// The number after every "+CMGL:" of a listing, in order.
std::vector<int> cmgl_indexes(std::string_view text);

// True when the collected listing is complete: "+CMGL:" present and a final
// result code after its first occurrence, or no "+CMGL:" and a result code.
enum class CmglEnd { more, listing_done, nothing_listed };
CmglEnd cmgl_collection_end(std::string_view text);

// The text-format "+CMGR:" answer.
enum class CmgrStatus {
  ok,
  no_cmgr,          // no "+CMGR:" in the text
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

// Parses an answer starting at or containing "+CMGR:". Header fields are looked
// for only within the header line; the data runs from the end of that line to
// the following "\r\n\r\nOK\r\n".
CmgrStatus parse_cmgr_text(std::string_view text, int configured_encoding, CmgrText* out);

}  // namespace reception
