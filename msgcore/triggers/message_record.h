// The 400-byte message record that message_processor reads.
//   from a modem (TRIGGER_FROM_MDMLINK): byte 0 the modem index digit, byte 1
//     the coding digit (0 GSM alphabet, 1 8-bit, 2 UCS2 as hexadecimal text),
//     bytes 2-51 the sender, the text from byte 52;
//   from the API (TRIGGER_FROM_GUI): byte 0 the request's encoding digit,
//     bytes 1-50 the category "2" (broadcast) or "3" (action) in place of a
//     sender, the text from byte 51.
// A record whose text begins with "api " is a job report of mdmlink.
#pragma once

#include <cstddef>
#include <string>

constexpr size_t kMessageRecordSize = 400;
constexpr size_t kSenderSize = 50;
constexpr size_t kTextMax = 281;
constexpr size_t kModemSenderOffset = 2;
constexpr size_t kModemTextOffset = 52;
constexpr size_t kGuiSenderOffset = 1;
constexpr size_t kGuiTextOffset = 51;

// What getactionobject takes from a record.
struct MessageFields {
  int coding = 0;
  int category = 0;  // API requests: 2 or 3; 0 otherwise
  char sender[kSenderSize + 1] = {0};
  std::string text;

  bool ucs2() const { return coding >= 2; }
};
