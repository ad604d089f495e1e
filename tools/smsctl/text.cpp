/*
 * Turns stored message texts into UTF-8. message_text_to_utf8 picks the decoder by the encoding
 * number and falls back to hexadecimal; ucs2_hex_to_utf8 joins surrogate pairs and sets its output
 * only on success.
 */
#include "tools/smsctl/text.h"

#include "tools/common/escape.h"
#include "tools/common/utf8.h"

namespace smsctl {
namespace {

void append_utf8(unsigned long cp, std::string* out) { tools::append_utf8(out, cp); }

}  // namespace

std::string latin1_to_utf8(const std::string& latin1) {
  std::string out;
  for (unsigned char c : latin1) append_utf8(c, &out);
  return out;
}

bool ucs2_hex_to_utf8(const std::string& hex, std::string* utf8) {
  if (hex.size() % 4 != 0) return false;
  std::string out;
  unsigned long high = 0;  // a high surrogate waiting for its low half
  for (size_t i = 0; i < hex.size(); i += 4) {
    unsigned long unit = 0;
    for (size_t k = 0; k < 4; ++k) {
      int d = tools::hex_digit(hex[i + k]);
      if (d < 0) return false;
      unit = unit * 16 + static_cast<unsigned long>(d);
    }
    if (unit >= 0xD800 && unit < 0xDC00) {
      // A second high half in a row: the first one has lost its partner and becomes U+FFFD.
      if (high != 0) append_utf8(0xFFFD, &out);
      high = unit;
      continue;
    }
    if (unit >= 0xDC00 && unit < 0xE000 && high != 0) {
      // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, one character from
      // two units.
      append_utf8(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00), &out);
    } else {
      if (high != 0) append_utf8(0xFFFD, &out);
      append_utf8(unit >= 0xDC00 && unit < 0xE000 ? 0xFFFD : unit, &out);
    }
    high = 0;
  }
  if (high != 0) append_utf8(0xFFFD, &out);
  *utf8 = out;
  return true;
}

std::string message_text_to_utf8(const std::string& text, int encoding) {
  std::string utf8;
  if (encoding == 2 && ucs2_hex_to_utf8(text, &utf8)) return utf8;
  if (encoding == 0) return latin1_to_utf8(text);
  return "0x" + tools::to_hex(text);
}

}  // namespace smsctl
