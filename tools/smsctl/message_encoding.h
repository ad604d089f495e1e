// The encoding a message needs: the appliance's 8-bit text (ISO-8859-1, sent
// as GSM 7-bit) when every character has an exact place in that alphabet,
// else UCS2, which the request carries as hexadecimal text (four digits per
// UTF-16 unit).
#pragma once

#include <string>

namespace smsctl {

struct EncodedText {
  int encoding = 0;     // 0 8-bit text, 1 8-bit data, 2 UCS2 as hexadecimal
  std::string payload;  // the text as the request file carries it
  std::string error;    // why the text cannot be sent, else ""
};

// forced: -1 to choose by the text, else the encoding asked for (0 refuses a
// character that would not arrive as written; 1 passes the bytes unchanged).
EncodedText encode_message_text(const std::string& utf8, int forced);

}  // namespace smsctl
