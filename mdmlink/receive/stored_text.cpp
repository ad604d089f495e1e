// Pure pieces of the stored-message reader.
#include "mdmlink/receive/stored_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mdmlink/receive/received_text.h"

namespace reception {

namespace {

// Turns the modem's text about stored messages into indexes and message fields. Announced indexes
// stay as text in a buffer the caller owns, and appending parses that text back to find
// duplicates. Numbers go through one helper, which copies at most 16 characters because a view has
// no terminator, and which gives 0 when no digits lead the text. A "+CMGR:" header is cut from
// left to right, each search starting where the last one ended.
int number_at(std::string_view text, std::size_t pos) {
  return std::atoi(std::string(text.substr(pos, 16)).c_str());
}

}  // namespace

// A line such as +CMTI: "SM",7 gives 7. Without a comma *index is left untouched; a comma with no
// number after it still returns true, with 0.
bool cmti_index(std::string_view line, int* index) {
  const std::size_t comma = line.find(',');
  if (comma == std::string_view::npos) return false;
  *index = number_at(line, comma + 1);
  return true;
}

bool cmti_queue_append(char* queue, std::size_t capacity, int index) {
  if (cmti_queue_holds(queue, index)) return false;
  std::size_t used = std::strlen(queue);
  if (used >= static_cast<std::size_t>(kCmtiQueueLimit)) return false;
  char entry[16];
  int n = std::snprintf(entry, sizeof entry, "%d,", index);
  // The extra 1 is the terminator, which the copy below takes along. With a capacity of 512 and
  // 507 characters used, "123," just fits (507 + 4 + 1) and "1234," is dropped whole.
  if (n < 0 || used + static_cast<std::size_t>(n) + 1 > capacity) return false;
  std::memcpy(queue + used, entry, static_cast<std::size_t>(n) + 1);
  return true;
}

std::vector<int> cmti_queue_numbers(std::string_view queue) {
  std::vector<int> out;
  std::size_t start = 0;
  while (start < queue.size()) {
    std::size_t comma = queue.find(',', start);
    std::size_t end = comma == std::string_view::npos ? queue.size() : comma;
    // Empty entries are skipped, so they never show up as index 0: "3,,7," gives 3 and 7.
    if (end > start) out.push_back(number_at(queue.substr(start, end - start), 0));
    start = end + 1;
  }
  return out;
}

bool cmti_queue_holds(std::string_view queue, int index) {
  for (int queued : cmti_queue_numbers(queue))
    if (queued == index) return true;
  return false;
}

// 6 is the length of "+CMGL:". The caller checks that prefix first, since substr throws on a
// shorter line.
int cmgl_index(std::string_view line) { return number_at(line, 6); }

bool cmgl_received(std::string_view line) {
  const std::size_t comma = line.find(',');
  // Compares the opening quote and three letters of the status, which covers both stored-to-send
  // states. A line without a comma counts as received.
  return comma == std::string_view::npos || line.substr(comma + 1, 4) != "\"STO";
}

CmgrStatus parse_cmgr_text(std::string_view header, std::string_view data, int configured_encoding,
                           CmgrText* out) {
  *out = CmgrText{};
  if (header.substr(0, 6) != "+CMGR:") return CmgrStatus::no_cmgr;
  const std::string_view line = header.substr(6);
  constexpr std::size_t npos = std::string_view::npos;

  // Status, sender, alpha, date, time.
  const std::size_t status_end = line.find(',');
  if (status_end == npos) return CmgrStatus::parse_error;
  const std::size_t q1 = line.find('"', status_end + 1);
  const std::size_t q2 = q1 == npos ? npos : line.find('"', q1 + 1);
  if (q2 == npos) return CmgrStatus::parse_error;
  // 49 characters pass and 50 do not, which leaves a byte for the terminator in the caller's
  // buffer.
  if (q2 - q1 - 1 > static_cast<std::size_t>(kCmgrSenderBuffer - 1)) {
    return CmgrStatus::sender_too_long;
  }
  out->sender = std::string(line.substr(q1 + 1, q2 - q1 - 1));
  const std::size_t alpha_end = line.find('"', q2 + 1);
  if (alpha_end == npos) return CmgrStatus::parse_error;
  const std::size_t date_end = line.find(',', alpha_end + 1);
  if (date_end == npos) return CmgrStatus::parse_error;
  out->date = std::string(line.substr(alpha_end + 1, date_end - alpha_end - 1));
  // The sign of the zone ends the time: 10:11:12-20 gives 10:11:12.
  const std::size_t time_end = line.find_first_of("-+", date_end + 1);
  if (time_end == npos) return CmgrStatus::parse_error;
  out->time = std::string(line.substr(date_end + 1, time_end - date_end - 1));

  // Zone and address type: missing when the modem hides the header values.
  const std::size_t zone_end = line.find(',', time_end + 1);
  const std::size_t type_end = zone_end == npos ? npos : line.find(',', zone_end + 1);
  // Sender, date and time are already filled in when this is returned.
  if (type_end == npos) return CmgrStatus::lost_csdh;

  const std::size_t fo_end = line.find(',', type_end + 1);
  const std::size_t pid_end = fo_end == npos ? npos : line.find(',', fo_end + 1);
  const std::size_t dcs_end = pid_end == npos ? npos : line.find(',', pid_end + 1);
  if (dcs_end == npos) return CmgrStatus::parse_error;
  out->first_octet = number_at(line.substr(type_end + 1, fo_end - type_end - 1), 0);
  out->data_coding = number_at(line.substr(pid_end + 1, dcs_end - pid_end - 1), 0);
  out->encoding = encoding_from_data_coding(out->data_coding, configured_encoding);
  // Tested before the service centre and the data, so this status comes back with data empty.
  // First octet 68 (0x44) has the bit set; with data coding 245 it is reported as mms.
  if ((out->first_octet & 0x40) && out->data_coding >= 64) return CmgrStatus::mms;

  const std::size_t s1 = line.find('"', dcs_end + 1);
  const std::size_t s2 = s1 == npos ? npos : line.find('"', s1 + 1);
  if (s2 == npos) return CmgrStatus::no_sca;
  if (line.find(',', s2 + 1) == npos) return CmgrStatus::parse_error;  // its type, the length

  if (data.size() > static_cast<std::size_t>(kTextCapacity)) return CmgrStatus::too_long;
  out->data = std::string(data);
  return CmgrStatus::ok;
}

}  // namespace reception
