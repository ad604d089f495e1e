// Message texts as a person reads them: the appliance keeps texts in its 8-bit
// character set (ISO-8859-1) or as UCS2 in hexadecimal; the terminal and JSON
// want UTF-8.
#pragma once

#include <string>

namespace smsctl {

std::string latin1_to_utf8(const std::string& latin1);
// "00480069" -> "Hi"; false when the text is not whole UCS2 hexadecimal.
bool ucs2_hex_to_utf8(const std::string& hex, std::string* utf8);
// A message text by its encoding number (0 8-bit text, 1 8-bit data, 2 UCS2
// hex); 8-bit data and text that does not decode are shown as hexadecimal.
std::string message_text_to_utf8(const std::string& text, int encoding);

}  // namespace smsctl
