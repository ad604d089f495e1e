/*
 * Converts text between the browser's UTF-8 and the forms kept by the gateway: Latin-1 bytes, UCS2
 * as hexadecimal, and lists of character codes. Conversions from UTF-8 first go through
 * decode_utf8, which rejects malformed input, and those to hexadecimal then split the code points
 * into UTF-16 units. Functions that return bool clear their output first and may leave part of it
 * filled on failure, so callers must look at the result.
 */
#include "tools/web/charset.h"

#include <cstdio>
#include <vector>

#include "tools/common/utf8.h"

namespace web {
namespace {

// Code points of a UTF-8 text; false on a malformed, over-long or surrogate sequence.
bool decode_utf8(const std::string& s, std::vector<unsigned>* out) {
  out->clear();
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte tells how many bytes follow: 0 to 3, or -1 for a byte that cannot start a
    // character.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || s.size() - i <= static_cast<size_t>(extra)) return false;  // cut short
    // Keeps the payload bits of the lead byte. For C3 A9 the mask is 1F, which leaves 3, and the
    // loop adds 29 to give E9, "é".
    unsigned cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static const unsigned kMin[] = {0, 0x80, 0x800, 0x10000};
    // kMin holds the smallest code point that needs each length; a lower one was written with too
    // many bytes.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out->push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

void append_utf8(std::string* out, unsigned cp) { tools::append_utf8(out, cp); }

std::vector<unsigned> utf16_units(const std::vector<unsigned>& cps) {
  std::vector<unsigned> units;
  for (unsigned cp : cps) {
    if (cp < 0x10000) {
      units.push_back(cp);
    } else {
      // U+1F600 less 0x10000 is F600, which splits into D83D and DE00.
      units.push_back(0xD800 + ((cp - 0x10000) >> 10));
      units.push_back(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return units;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool utf8_to_latin1(const std::string& utf8, std::string* latin1) {
  std::vector<unsigned> cps;
  latin1->clear();
  if (!decode_utf8(utf8, &cps)) return false;
  for (unsigned cp : cps) {
    if (cp > 0xFF) return false;
    latin1->push_back(static_cast<char>(cp));
  }
  return true;
}

std::string latin1_to_utf8(const std::string& latin1) {
  std::string out;
  for (unsigned char c : latin1) append_utf8(&out, c);
  return out;
}

bool utf8_to_ucs2_hex(const std::string& utf8, std::string* hex) {
  std::vector<unsigned> cps;
  hex->clear();
  if (!decode_utf8(utf8, &cps)) return false;
  char code[8];
  for (unsigned u : utf16_units(cps)) {
    // The padding to four digits matters: ucs2_hex_to_utf8 cuts the text every four characters,
    // with no separator to guide it.
    std::snprintf(code, sizeof code, "%04x", u);
    hex->append(code);
  }
  return true;
}

bool utf8_to_hex_list(const std::string& utf8, std::string* list) {
  std::vector<unsigned> cps;
  list->clear();
  if (!decode_utf8(utf8, &cps)) return false;
  char code[8];
  for (unsigned u : utf16_units(cps)) {
    std::snprintf(code, sizeof code, "%s%x", list->empty() ? "" : ";", u);
    list->append(code);
  }
  return true;
}

bool ucs2_hex_to_utf8(const std::string& hex, std::string* utf8) {
  utf8->clear();
  if (hex.size() % 4 != 0) return false;
  std::vector<unsigned> units;
  for (size_t i = 0; i < hex.size(); i += 4) {
    unsigned u = 0;
    for (size_t k = 0; k < 4; ++k) {
      int v = hex_value(hex[i + k]);
      if (v < 0) return false;
      u = (u << 4) | static_cast<unsigned>(v);
    }
    units.push_back(u);
  }
  for (size_t i = 0; i < units.size(); ++i) {
    unsigned u = units[i];
    // Joins a high and a low surrogate into one character and skips the second unit. A surrogate
    // without its partner becomes U+FFFD, as it has no valid UTF-8 form.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      append_utf8(utf8, 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00));
    } else {
      append_utf8(utf8, (u >= 0xD800 && u < 0xE000) ? 0xFFFD : u);
    }
  }
  return true;
}

std::string to_hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

bool from_hex(const std::string& hex, std::string* bytes) {
  bytes->clear();
  if (hex.size() % 2 != 0) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = hex_value(hex[i]), lo = hex_value(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes->push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

}  // namespace web
