// The gateway keeps text in ISO-8859-1 (Latin-1); the browser speaks UTF-8.
// Texts that need more than Latin-1 travel as UCS2 written as hexadecimal
// text, four digits per character.
#pragma once

#include <string>

namespace web {

// false when the text is not valid UTF-8 or holds a character above U+00FF.
bool utf8_to_latin1(const std::string& utf8, std::string* latin1);
std::string latin1_to_utf8(const std::string& latin1);

// UTF-8 -> four lower-case hex digits per UTF-16 unit; false on invalid UTF-8.
bool utf8_to_ucs2_hex(const std::string& utf8, std::string* hex);
// UCS2 hexadecimal text -> UTF-8; false when it is not whole groups of four hex digits.
bool ucs2_hex_to_utf8(const std::string& hex, std::string* utf8);
// The same characters as a ";"-separated list of hexadecimal codes ("48;65;6c").
bool utf8_to_hex_list(const std::string& utf8, std::string* list);

std::string to_hex(const std::string& bytes);
bool from_hex(const std::string& hex, std::string* bytes);

}  // namespace web
