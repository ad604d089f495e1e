// Character sets the simulated modem shows text in (AT+CSCS): PC code page 437,
// Latin-1 and plain ASCII, to and from Unicode.
#pragma once

#include <string>

namespace gsmsim {

std::u32string cp437_to_unicode(const std::string& bytes);
std::string unicode_to_cp437(const std::u32string& text);
std::u32string latin1_to_unicode(const std::string& bytes);
std::string unicode_to_latin1(const std::u32string& text, char32_t limit = 0xFF);

}  // namespace gsmsim
