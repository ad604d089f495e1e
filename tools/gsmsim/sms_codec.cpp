/*
 * Turns SMS-SUBMIT units into fields and text, and builds SMS-DELIVER units from fields.
 * decode_submit walks the unit with one cursor: decode_address reads the destination, alphabet_of
 * decides how the user data is read, and unpack_septets with gsm_to_unicode yields 7-bit text.
 * encode_deliver works the other way, but expects its user data as septets or payload bytes that
 * already suit the coding scheme. Septets are held one per byte until they are packed, and text is
 * held as one char32_t per character between UTF-8 and GSM codes.
 */
#include "tools/gsmsim/sms_codec.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace gsmsim {
namespace {

// GSM 7-bit default alphabet (3GPP TS 23.038, 6.2.1); 0x1B is the escape.
const char32_t kGsmDefault[128] = {
    0x40,  0xA3,  0x24,  0xA5,  0xE8,  0xE9,  0xF9,  0xEC,  0xF2,  0xC7,  0x0A,  0xD8,  0xF8,  0x0D,  0xC5,  0xE5,
    0x394, 0x5F,  0x3A6, 0x393, 0x39B, 0x3A9, 0x3A0, 0x3A8, 0x3A3, 0x398, 0x39E, 0xA0,  0xC6,  0xE6,  0xDF,  0xC9,
    0x20,  0x21,  0x22,  0x23,  0xA4,  0x25,  0x26,  0x27,  0x28,  0x29,  0x2A,  0x2B,  0x2C,  0x2D,  0x2E,  0x2F,
    0x30,  0x31,  0x32,  0x33,  0x34,  0x35,  0x36,  0x37,  0x38,  0x39,  0x3A,  0x3B,  0x3C,  0x3D,  0x3E,  0x3F,
    0xA1,  0x41,  0x42,  0x43,  0x44,  0x45,  0x46,  0x47,  0x48,  0x49,  0x4A,  0x4B,  0x4C,  0x4D,  0x4E,  0x4F,
    0x50,  0x51,  0x52,  0x53,  0x54,  0x55,  0x56,  0x57,  0x58,  0x59,  0x5A,  0xC4,  0xD6,  0xD1,  0xDC,  0xA7,
    0xBF,  0x61,  0x62,  0x63,  0x64,  0x65,  0x66,  0x67,  0x68,  0x69,  0x6A,  0x6B,  0x6C,  0x6D,  0x6E,  0x6F,
    0x70,  0x71,  0x72,  0x73,  0x74,  0x75,  0x76,  0x77,  0x78,  0x79,  0x7A,  0xE4,  0xF6,  0xF1,  0xFC,  0xE0,
};

struct Ext {
  uint8_t code;
  char32_t ch;
};
// Each of these takes two septets: the euro sign goes out as 0x1B 0x65.
const Ext kGsmExtension[] = {{0x0A, 0x0C}, {0x14, '^'}, {0x28, '{'}, {0x29, '}'}, {0x2F, '\\'},
                             {0x3C, '['},  {0x3D, '~'}, {0x3E, ']'}, {0x40, '|'}, {0x65, 0x20AC}};

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Puts two decimal digits in semi-octet order, units in the high nibble: 26 gives 0x62. A hundreds
// digit is dropped.
int bcd(int v) { return ((v % 10) << 4) | (v / 10 % 10); }

}  // namespace

Alphabet alphabet_of(int dcs, bool* compressed) {
  if (compressed) *compressed = false;
  int group = dcs & 0xF0;
  // Bits 3-2 pick the alphabet in both groups: 0x04 is 8-bit, 0x08 is UCS2, and the value 3 falls
  // back to 7-bit.
  if ((dcs & 0xC0) == 0x00 || (dcs & 0xC0) == 0x40) {  // general data coding
    if (compressed) *compressed = (dcs & 0x20) != 0;
    switch ((dcs >> 2) & 3) {
      case 1: return Alphabet::kEightBit;
      case 2: return Alphabet::kUcs2;
      default: return Alphabet::kGsm7;
    }
  }
  if (group == 0xE0) return Alphabet::kUcs2;
  if (group == 0xF0) return (dcs & 0x04) ? Alphabet::kEightBit : Alphabet::kGsm7;
  return Alphabet::kGsm7;  // 0xC0, 0xD0 message waiting groups, reserved
}

std::vector<uint8_t> unicode_to_gsm(const std::u32string& text) {
  std::vector<uint8_t> out;
  for (char32_t c : text) {
    int code = -1;
    // The table holds a no-break space at the escape position. Skipping that index keeps U+00A0
    // from being sent as a bare escape, so it ends up as '?'.
    for (int i = 0; i < 128; ++i)
      if (kGsmDefault[i] == c && i != 0x1B) { code = i; break; }
    if (code >= 0) { out.push_back(static_cast<uint8_t>(code)); continue; }
    bool done = false;
    for (const Ext& e : kGsmExtension)
      if (e.ch == c) { out.push_back(0x1B); out.push_back(e.code); done = true; break; }
    if (!done) out.push_back(0x3F);
  }
  return out;
}

std::u32string gsm_to_unicode(const std::vector<uint8_t>& septets) {
  std::u32string out;
  for (size_t i = 0; i < septets.size(); ++i) {
    uint8_t s = septets[i] & 0x7F;
    // An escape in last place has no partner to read; it skips this branch and becomes a space
    // below.
    if (s == 0x1B && i + 1 < septets.size()) {
      uint8_t n = septets[++i] & 0x7F;
      char32_t c = 0;
      for (const Ext& e : kGsmExtension)
        if (e.code == n) c = e.ch;
      out.push_back(c ? c : kGsmDefault[n]);  // unknown extension: the default character
      continue;
    }
    out.push_back(s == 0x1B ? U' ' : kGsmDefault[s]);
  }
  return out;
}

std::u32string utf8_decode(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    // The high bits of the lead byte give the number of continuation bytes: 0xE2 >> 4 is 14, so
    // two follow. A stray continuation byte gives -1.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // For a plain ASCII byte the bound cannot trip. For longer forms i + extra must still be an
    // index into the string, so a sequence cut off at the end falls back as well.
    if (extra < 0 || i + extra >= s.size() + (extra ? 0 : 1)) {  // invalid: take the byte as Latin-1
      out.push_back(c);
      ++i;
      continue;
    }
    // The mask keeps the payload bits of the lead byte, and each further byte adds six: E2 82 AC
    // goes through 0x2 and 0x82 to 0x20AC.
    char32_t v = extra == 0 ? c : c & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      unsigned char d = s[i + k];
      if ((d & 0xC0) != 0x80) { ok = false; break; }
      v = (v << 6) | (d & 0x3F);
    }
    // One byte is consumed here, so the bytes after it are tried again as the start of a
    // character.
    if (!ok) { out.push_back(c); ++i; continue; }
    out.push_back(v);
    i += extra + 1;
  }
  return out;
}

std::string utf8_encode(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Septets are laid end to end, lowest bit first, across octet boundaries: 0x61, 0x62 without fill
// become 0x61, 0x31. Unused bits at either end stay zero.
Bytes pack_septets(const std::vector<uint8_t>& septets, int fill_bits) {
  size_t bits = fill_bits + septets.size() * 7;
  Bytes out((bits + 7) / 8, 0);
  size_t bit = fill_bits;
  for (uint8_t s : septets) {
    for (int k = 0; k < 7; ++k, ++bit)
      if (s & (1 << k)) out[bit / 8] |= static_cast<uint8_t>(1 << (bit % 8));
  }
  return out;
}

std::vector<uint8_t> unpack_septets(const Bytes& data, int fill_bits, size_t count) {
  std::vector<uint8_t> out;
  size_t bit = fill_bits;
  // The count is needed because padding can look like a character: seven septets fill 49 of 56
  // bits, and an eighth would read as 0, '@'. Short data gives fewer septets than asked, without
  // reading past the end.
  for (size_t n = 0; n < count && (bit + 7) <= data.size() * 8; ++n) {
    uint8_t s = 0;
    for (int k = 0; k < 7; ++k, ++bit)
      if (data[bit / 8] & (1 << (bit % 8))) s |= static_cast<uint8_t>(1 << k);
    out.push_back(s);
  }
  return out;
}

std::string to_hex(const Bytes& b, bool upper) {
  static const char* u = "0123456789ABCDEF";
  static const char* l = "0123456789abcdef";
  const char* d = upper ? u : l;
  std::string out;
  for (uint8_t x : b) { out.push_back(d[x >> 4]); out.push_back(d[x & 15]); }
  return out;
}

bool from_hex(const std::string& hex, Bytes* out) {
  out->clear();
  if (hex.size() % 2) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int a = hexval(hex[i]), b = hexval(hex[i + 1]);
    // On a bad digit *out keeps the octets converted so far, so callers must go by the return
    // value.
    if (a < 0 || b < 0) return false;
    out->push_back(static_cast<uint8_t>(a << 4 | b));
  }
  return true;
}

int address_type_of(const std::string& number) {
  if (!number.empty() && number[0] == '+') return 0x91;
  // One character other than a digit, '*' or '#' makes the whole address alphanumeric. An empty
  // number passes the loop and gets 0x81.
  for (char c : number)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '*' && c != '#') return 0xD0;
  return 0x81;
}

Bytes encode_address_digits(const std::string& digits) {
  Bytes out;
  // Expects digits, '*' and '#' alone; encode_deliver strips a leading '+' before it calls.
  auto code = [](char c) { return c == '*' ? 10 : c == '#' ? 11 : c - '0'; };
  for (size_t i = 0; i < digits.size(); i += 2) {
    int lo = code(digits[i]);
    // The earlier digit goes in the low nibble and an odd count is closed with 0xF: "123" gives
    // 0x21 0xF3.
    int hi = i + 1 < digits.size() ? code(digits[i + 1]) : 15;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return out;
}

std::string decode_address(const Bytes& pdu, size_t* pos, size_t digits, int type, bool* ok) {
  // The length counts semi-octets, so an odd one still occupies a whole octet: 11 digits take 6
  // octets.
  size_t octets = (digits + 1) / 2;
  *ok = *pos + octets <= pdu.size();
  if (!*ok) return "";
  std::string out;
  if ((type & 0x70) == 0x50) {  // alphanumeric: packed GSM characters
    Bytes part(pdu.begin() + *pos, pdu.begin() + *pos + octets);
    // Seven semi-octets are 28 bits, hence four characters. encode_deliver rounds the other way,
    // so four characters are announced as 7.
    out = utf8_encode(gsm_to_unicode(unpack_septets(part, 0, digits * 4 / 7)));
  } else {
    static const char* sym = "0123456789*#abc";
    for (size_t i = 0; i < digits; ++i) {
      uint8_t b = pdu[*pos + i / 2];
      int d = i % 2 ? b >> 4 : b & 15;
      // A filler nibble ends the number early, yet *pos still moves over all the octets announced.
      if (d == 15) break;
      out.push_back(sym[d]);
    }
    if ((type & 0x70) == 0x10) out = "+" + out;
  }
  *pos += octets;
  return out;
}

UserDataHeader parse_udh(const Bytes& raw) {
  UserDataHeader h;
  h.raw = raw;
  for (size_t i = 0; i + 1 < raw.size();) {
    int iei = raw[i], len = raw[i + 1];
    // An element that claims more bytes than remain ends the scan; what was found before it is
    // kept.
    if (i + 2 + len > raw.size()) break;
    if (iei == 0x00 && len == 3) {
      h.concat = {true, raw[i + 2], raw[i + 3], raw[i + 4]};
    } else if (iei == 0x08 && len == 4) {
      // The 16-bit reference comes high byte first: 0x01 0x02 is 258. If several concatenation
      // elements occur, the last one wins.
      h.concat = {true, raw[i + 2] << 8 | raw[i + 3], raw[i + 4], raw[i + 5]};
    }
    i += 2 + len;
  }
  return h;
}

bool decode_submit(const Bytes& pdu, bool with_sca, Submit* out, std::string* error) {
  *out = Submit();
  size_t p = 0;
  // Checks that n more octets exist at the cursor and fills *error if not. It does not move the
  // cursor, so it has to come before the reads it covers.
  auto need = [&](size_t n, const char* what) {
    if (p + n <= pdu.size()) return true;
    *error = std::string("unit too short at ") + what;
    return false;
  };
  if (with_sca) {
    if (!need(1, "service centre length")) return false;
    // The length octet does not count itself, hence the 1. The cursor may land past the end here;
    // the next check catches that before anything is read.
    p += 1 + pdu[0];
  }
  if (!need(2, "first octet")) return false;
  out->first_octet = pdu[p++];
  if ((out->first_octet & 3) != 1) {
    *error = "not an SMS-SUBMIT";
    return false;
  }
  out->mr = pdu[p++];
  if (!need(2, "destination")) return false;
  size_t digits = pdu[p++];
  out->toda = pdu[p++];
  if (digits > 20) { *error = "destination too long"; return false; }
  bool ok = false;
  out->da = decode_address(pdu, &p, digits, out->toda, &ok);
  if (!ok) { *error = "unit too short in destination"; return false; }
  if (!need(2, "protocol identifier")) return false;
  out->pid = pdu[p++];
  out->dcs = pdu[p++];
  out->vpf = (out->first_octet >> 3) & 3;
  // Format 2 carries one octet and 0 carries none; 1 and 3 both take seven.
  size_t vplen = out->vpf == 2 ? 1 : out->vpf == 0 ? 0 : 7;
  // The extra octet is the user data length, which is read right after the validity period.
  if (!need(vplen + 1, "validity period")) return false;
  out->vp.assign(pdu.begin() + p, pdu.begin() + p + vplen);
  p += vplen;
  out->udl = pdu[p++];
  out->ud.assign(pdu.begin() + p, pdu.end());
  Alphabet a = alphabet_of(out->dcs, &out->compressed);
  // The length counts septets for 7-bit text and octets otherwise: 160 septets need 140 octets.
  size_t ud_octets = a == Alphabet::kGsm7 ? (out->udl * 7 + 7) / 8 : out->udl;
  if (out->ud.size() < ud_octets) { *error = "user data shorter than its length"; return false; }
  if (out->ud.size() > ud_octets) { *error = "user data longer than its length"; return false; }
  out->has_udh = (out->first_octet & 0x40) != 0;
  size_t hdr = 0;
  if (out->has_udh) {
    // The first octet gives the header length without itself. Checking it against the data keeps
    // the iterators below in range.
    if (out->ud.empty() || out->ud[0] + 1u > out->ud.size()) { *error = "bad user data header"; return false; }
    hdr = out->ud[0] + 1u;
    out->udh = parse_udh(Bytes(out->ud.begin() + 1, out->ud.begin() + hdr));
  }
  if (a == Alphabet::kGsm7) {
    size_t hdr_bits = hdr * 8;
    // Text after a header starts on a septet boundary. A 6-octet header is 48 bits, which rounds
    // up to 7 septets with 1 fill bit, leaving 153 of 160 septets for text.
    size_t hdr_septets = (hdr_bits + 6) / 7;
    int fill = static_cast<int>(hdr_septets * 7 - hdr_bits);
    // Without this check the unsigned subtraction below would wrap to a huge count.
    if (static_cast<size_t>(out->udl) < hdr_septets) { *error = "header longer than user data"; return false; }
    Bytes rest(out->ud.begin() + hdr, out->ud.end());
    out->septets = unpack_septets(rest, fill, out->udl - hdr_septets);
    out->text = gsm_to_unicode(out->septets);
  } else {
    out->payload.assign(out->ud.begin() + hdr, out->ud.end());
    if (a == Alphabet::kUcs2) {
      // Units are two octets, high byte first; an odd octet at the end is ignored.
      for (size_t i = 0; i + 1 < out->payload.size(); i += 2)
        out->text.push_back(out->payload[i] << 8 | out->payload[i + 1]);
    } else {
      for (uint8_t b : out->payload) out->text.push_back(b);
    }
  }
  return true;
}

Bytes encode_scts(const std::string& scts) {
  int y = 0, mo = 1, d = 1, h = 0, mi = 0, s = 0, z = 0;
  char sign = '+';
  // Six fields are enough, and a missing zone then counts as +00. With fewer, the date is replaced
  // by 26/01/01.
  if (std::sscanf(scts.c_str(), "%d/%d/%d,%d:%d:%d%c%d", &y, &mo, &d, &h, &mi, &s, &sign, &z) < 6) {
    y = 26, mo = 1, d = 1;
  }
  Bytes out = {static_cast<uint8_t>(bcd(y)), static_cast<uint8_t>(bcd(mo)), static_cast<uint8_t>(bcd(d)),
               static_cast<uint8_t>(bcd(h)), static_cast<uint8_t>(bcd(mi)), static_cast<uint8_t>(bcd(s))};
  int q = bcd(std::abs(z));
  // The digits are swapped, so the tens sit in the low nibble and its top bit is free for the
  // sign: -04 gives 0x48.
  if (sign == '-') q |= 0x08;
  out.push_back(static_cast<uint8_t>(q));
  return out;
}

// The reference keeps its low eight bits, so 258 is sent as 2. The result has no header length
// octet, as Deliver::udh expects.
Bytes make_concat_udh(int ref, int total, int seq) {
  return {0x00, 0x03, static_cast<uint8_t>(ref), static_cast<uint8_t>(total), static_cast<uint8_t>(seq)};
}

int deliver_udl(const Deliver& d) {
  size_t hdr = d.has_udh ? d.udh.size() + 1 : 0;
  if (alphabet_of(d.dcs) == Alphabet::kGsm7) return static_cast<int>((hdr * 8 + 6) / 7 + d.septets.size());
  return static_cast<int>(hdr + d.payload.size());
}

Bytes encode_deliver(const Deliver& d, int* tpdu_len) {
  Bytes out;
  if (d.sca.empty()) {
    out.push_back(0);
  } else {
    std::string digits = d.sca[0] == '+' ? d.sca.substr(1) : d.sca;
    Bytes a = encode_address_digits(digits);
    // This length counts octets including the type, whereas the originating address below is
    // measured in semi-octets.
    out.push_back(static_cast<uint8_t>(a.size() + 1));
    out.push_back(static_cast<uint8_t>(address_type_of(d.sca)));
    out.insert(out.end(), a.begin(), a.end());
  }
  size_t sca_len = out.size();
  int fo = 0x00;  // SMS-DELIVER
  // The bit has the opposite sense of the field: set means that no more messages are waiting.
  if (!d.more_messages) fo |= 0x04;
  if (d.has_udh) fo |= 0x40;
  out.push_back(static_cast<uint8_t>(fo));
  int type = d.tooa >= 0 ? d.tooa : address_type_of(d.oa);
  if ((type & 0x70) == 0x50) {
    std::vector<uint8_t> s = unicode_to_gsm(utf8_decode(d.oa));
    Bytes packed = pack_septets(s, 0);
    out.push_back(static_cast<uint8_t>((s.size() * 7 + 3) / 4));
    out.push_back(static_cast<uint8_t>(type));
    out.insert(out.end(), packed.begin(), packed.end());
  } else {
    std::string digits = !d.oa.empty() && d.oa[0] == '+' ? d.oa.substr(1) : d.oa;
    out.push_back(static_cast<uint8_t>(digits.size()));
    out.push_back(static_cast<uint8_t>(type));
    Bytes a = encode_address_digits(digits);
    out.insert(out.end(), a.begin(), a.end());
  }
  out.push_back(static_cast<uint8_t>(d.pid));
  out.push_back(static_cast<uint8_t>(d.dcs));
  Bytes ts = encode_scts(d.scts);
  out.insert(out.end(), ts.begin(), ts.end());
  out.push_back(static_cast<uint8_t>(deliver_udl(d)));
  Bytes hdr;
  if (d.has_udh) {
    hdr.push_back(static_cast<uint8_t>(d.udh.size()));
    hdr.insert(hdr.end(), d.udh.begin(), d.udh.end());
  }
  out.insert(out.end(), hdr.begin(), hdr.end());
  if (alphabet_of(d.dcs) == Alphabet::kGsm7) {
    // Must give the same padding as decode_submit works out, and agree with the septet count in
    // deliver_udl.
    int fill = static_cast<int>(((hdr.size() * 8 + 6) / 7) * 7 - hdr.size() * 8);
    Bytes packed = pack_septets(d.septets, fill);
    // The fill bits share no octet with the header: packing starts at a fresh octet.
    out.insert(out.end(), packed.begin(), packed.end());
  } else {
    out.insert(out.end(), d.payload.begin(), d.payload.end());
  }
  *tpdu_len = static_cast<int>(out.size() - sca_len);
  return out;
}

}  // namespace gsmsim
