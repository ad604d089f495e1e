/*
 * Turns a UTF-8 text into the payload and encoding number of a send request. The bytes are first
 * decoded to code points; these are then tested in turn for an exact 7-bit place, and the first
 * without one decides between UCS2 and an error. Data asked for as encoding 1 skips both steps. A
 * caller has to look at error before payload, since a failed result still carries encoding 0.
 */
#include "tools/smsctl/message_encoding.h"

#include <cstdio>
#include <vector>


namespace smsctl {
namespace {

// The code points of a UTF-8 text; false at the first malformed byte.
bool decode_utf8(const std::string& s, std::vector<char32_t>* out, size_t* bad_at) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // Refuses a stray continuation byte and a sequence cut off by the end of the text, so the loop
    // below cannot read past the string.
    if (extra < 0 || i + static_cast<size_t>(extra) >= s.size() + (extra == 0)) return *bad_at = i, false;
    char32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
    for (int k = 1; k <= extra; ++k) {
      unsigned char n = static_cast<unsigned char>(s[i + k]);
      if ((n >> 6) != 2) return *bad_at = i, false;
      // Each continuation byte adds six bits: for C3 A9 the lead byte leaves 3, and 3 * 64 + 0x29
      // gives 0xE9.
      cp = (cp << 6) | (n & 0x3F);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return *bad_at = i, false;
    out->push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

// True when the Latin-1 character has an exact place in the GSM 7-bit default
// alphabet or its extension table: printable ASCII but for the grave accent,
// line breaks, and these letters and signs of the upper half.
bool has_exact_7bit_place(char32_t cp) {
  static const char32_t kUpperHalf[] = {0xA1, 0xA3, 0xA4, 0xA5, 0xA7, 0xBF, 0xC4, 0xC5, 0xC6, 0xC7, 0xC9,
                                        0xD1, 0xD6, 0xD8, 0xDC, 0xDF, 0xE0, 0xE4, 0xE5, 0xE6, 0xE8, 0xE9,
                                        0xEC, 0xF1, 0xF2, 0xF6, 0xF8, 0xF9, 0xFC};
  if (cp == '\n' || cp == '\r') return true;
  if (cp >= 0x20 && cp <= 0x7E) return cp != '`';
  for (char32_t c : kUpperHalf)
    if (c == cp) return true;
  return false;
}

std::string ucs2_hex(const std::vector<char32_t>& points) {
  std::string out;
  char unit[8];
  auto put = [&](unsigned v) {
    std::snprintf(unit, sizeof unit, "%04X", v);
    out += unit;
  };
  for (char32_t cp : points) {
    if (cp < 0x10000) {
      put(cp);
    } else {
      // Above U+FFFF a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, which gives D83D
      // and DE00, so eight digits.
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::string describe(char32_t cp) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
  return name;
}

}  // namespace

EncodedText encode_message_text(const std::string& utf8, int forced) {
  EncodedText r;
  if (forced == 1) {
    r.encoding = 1;
    r.payload = utf8;
    return r;
  }
  std::vector<char32_t> points;
  size_t bad_at = 0;
  if (!decode_utf8(utf8, &points, &bad_at)) {
    r.error = "the text is not UTF-8 (byte " + std::to_string(bad_at + 1) + ")";
    return r;
  }
  std::string latin1;
  char32_t misfit = 0;
  bool fits = true;
  for (char32_t cp : points) {
    if (cp == 0) {
      r.error = "the text contains a zero byte";
      return r;
    }
    if (!has_exact_7bit_place(cp)) {
      misfit = cp;
      fits = false;
      break;
    }
    latin1 += static_cast<char>(cp);
  }
  // Converts from points, not from latin1, which stops short at the first misfit.
  if (forced == 2 || (forced < 0 && !fits)) {
    r.encoding = 2;
    r.payload = ucs2_hex(points);
  } else if (!fits) {
    r.error = "character " + describe(misfit) + " has no place in the 7-bit alphabet (leave --encoding out for UCS2)";
  } else {
    r.payload = latin1;
  }
  return r;
}

}  // namespace smsctl
