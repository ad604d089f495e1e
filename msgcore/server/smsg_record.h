// A received-message datagram of mdmlink ("SMSG<index>^|^sender^|^date^|^time^|^
// text^|^coding^|^") split into its fields, and the 400-byte action buffer that
// the message processor reads. Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

constexpr size_t kActionBufferSize = 400;

struct SmsgFields {
  std::vector<std::string> fields;  // as split at every "^|^"
  std::string modem;                // field 0
  std::string sender, date, time, text, coding;
};

// Splits at every "^|^". The coding digit is the last field; a text that itself
// contains "^|^" is kept whole (fields 4 up to the last one, joined again).
SmsgFields split_smsg(std::string_view datagram);

// Byte 0 the modem index digit, byte 1 the coding digit, 2-51 the sender (at
// most 50 characters), 52-399 the text (cut so that a zero byte remains).
void build_action_buffer(const SmsgFields& f, char (&buffer)[kActionBufferSize]);
