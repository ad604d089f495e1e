// Conversion between ISO-8859-1 and the 7-bit code, septet packing and the
// hexadecimal helpers of the PDU codecs.
#include "common/encoding.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kSource = "common/encoding";
constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kSpace = 0x20;

// One entry of the ISO-8859-1 -> GSM table: `second` is non-zero for the
// characters that need the escape code first.
struct GsmCode {
  unsigned char code;
  unsigned char second;
};

struct Mapping {
  unsigned char iso;
  unsigned char gsm;
};

// ISO-8859-1 characters whose GSM default-alphabet code differs from their own.
constexpr Mapping kIsoToGsm[] = {
    {0x24, 0x02}, {0x40, 0x00}, {0x5F, 0x11}, {0x60, 0x27}, {0xA1, 0x40},
    {0xA3, 0x01}, {0xA4, 0x24}, {0xA5, 0x03}, {0xA7, 0x5F}, {0xBF, 0x60},
    {0xC4, 0x5B}, {0xC5, 0x0E}, {0xC6, 0x1C}, {0xC7, 0x09}, {0xC9, 0x1F},
    {0xD1, 0x5D}, {0xD6, 0x5C}, {0xD8, 0x0B}, {0xDC, 0x5E}, {0xDF, 0x1E},
    {0xE0, 0x7F}, {0xE4, 0x7B}, {0xE5, 0x0F}, {0xE6, 0x1D}, {0xE7, 0x09},
    {0xE8, 0x04}, {0xE9, 0x05}, {0xEC, 0x07}, {0xF1, 0x7D}, {0xF2, 0x08},
    {0xF6, 0x7C}, {0xF8, 0x0C}, {0xF9, 0x06}, {0xFC, 0x7E},
};

// ISO-8859-1 characters of the extension table: escape code, then `gsm`.
constexpr Mapping kIsoToGsmEscaped[] = {
    {'[', 0x3C}, {'\\', 0x2F}, {']', 0x3E}, {'^', 0x14}, {'{', 0x28},
    {'|', 0x40}, {0xA6, 0x40}, {'}', 0x29}, {'~', 0x3D},
};

bool is_plain(unsigned c) { return (c >= 32 && c <= 126) || c == 10 || c == 13; }

std::array<GsmCode, 256> make_iso_to_gsm() {
  std::array<GsmCode, 256> t{};
  for (unsigned c = 0; c < 256; ++c) t[c] = {is_plain(c) ? static_cast<unsigned char>(c) : kSpace, 0};
  for (const Mapping& m : kIsoToGsm) t[m.iso] = {m.gsm, 0};
  for (const Mapping& m : kIsoToGsmEscaped) t[m.iso] = {kEscape, m.gsm};
  return t;
}

// GSM default alphabet -> ISO-8859-1; 0x80-0xFF and the characters Latin-1
// lacks (Greek capitals, the escape code) give a space.
std::array<unsigned char, 256> make_gsm_to_iso() {
  std::array<unsigned char, 256> t{};
  for (unsigned c = 0; c < 256; ++c) t[c] = c < 0x80 ? static_cast<unsigned char>(c) : kSpace;
  for (unsigned c = 0x10; c <= 0x1B; ++c) t[c] = kSpace;
  for (const Mapping& m : kIsoToGsm) {
    // Two ISO characters share a code: 0x09 stays Ç, 0x27 stays an apostrophe.
    if (m.iso != 0xE7 && m.iso != 0x60) t[m.gsm] = m.iso;
  }
  t[0x0A] = 0x0A;
  t[0x0D] = 0x0D;
  return t;
}

// Value of a hexadecimal digit in either case; 0 for any other character.
std::array<unsigned char, 256> make_hex_values() {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<unsigned char>(c);
  for (int c = 0; c < 6; ++c) t['a' + c] = t['A' + c] = static_cast<unsigned char>(10 + c);
  return t;
}

const std::array<GsmCode, 256> kIsoTable = make_iso_to_gsm();
const std::array<unsigned char, 256> kHexValue = make_hex_values();
const std::array<unsigned char, 256> kGsmTable = make_gsm_to_iso();

// The character of an escape pair's second code.
unsigned char gsm_escaped_to_iso(unsigned char second) {
  for (const Mapping& m : kIsoToGsmEscaped) {
    if (m.gsm == second) return m.iso == 0xA6 ? '|' : m.iso;
  }
  return kGsmTable[second];
}

unsigned char pccp437(unsigned char c) { return is_plain(c) ? c : kSpace; }

void overflow(int line, int pos, int size) {
  std::fprintf(stderr, "debug: %s: %d: %s: Error! 7 bit buffer overflow. pcc_pos: %d, 7 bit buffer size: %d\n",
               kSource, line, "convert_ISO_to_7bit", pos, size);
}

// A line put together on the stack from fixed pieces.
class TraceLine {
 public:
  TraceLine& text(const char* s, size_t n) {
    n = std::min(n, sizeof buf_ - len_);
    std::memcpy(buf_ + len_, s, n);
    len_ += n;
    return *this;
  }
  TraceLine& text(const char* s) { return text(s, std::strlen(s)); }
  TraceLine& number(int value) {  // as "%d"
    char digits[12];
    char* p = digits + sizeof digits;
    long v = value < 0 ? -static_cast<long>(value) : value;
    do {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    if (value < 0) *--p = '-';
    return text(p, static_cast<size_t>(digits + sizeof digits - p));
  }
  bool full() const { return len_ == sizeof buf_; }
  void write() const { std::fwrite(buf_, 1, len_, stderr); }

 private:
  char buf_[1024];
  size_t len_ = 0;
};

// The trace line of every conversion, written unfiltered:
//   "debug: %s: %d: %s: converting ISO to 7 bit. sms text: [%.*s], iso size: %d, 7 bit buffer size: %d\n"
// Put together on the stack and handed to the unbuffered stream in one piece
// (printf-formatting it costs more than the whole conversion).
void trace_conversion(int line, const char* iso, int length, int out_size) {
  const size_t shown = strnlen(iso, static_cast<size_t>(length));  // "%.*s" stops at a zero byte
  TraceLine t;
  t.text("debug: ").text(kSource).text(": ").number(line);
  t.text(": convert_ISO_to_7bit: converting ISO to 7 bit. sms text: [");
  t.text(iso, shown).text("], iso size: ").number(length).text(", 7 bit buffer size: ").number(out_size).text("\n");
  if (!t.full()) {
    t.write();
    return;
  }
  std::fprintf(stderr,
               "debug: %s: %d: %s: converting ISO to 7 bit. sms text: [%.*s], iso size: %d, 7 bit buffer size: %d\n",
               kSource, line, "convert_ISO_to_7bit", length, iso, length, out_size);
}

}  // namespace

SevenBitCode sevenbit_code_from_setting(const char* value) {
  return value != nullptr && std::strcmp(value, "3gpp") == 0 ? SevenBitCode::gsm : SevenBitCode::pccp437;
}

int convert_ISO_to_7bit(const char* iso, int length, char* out, int out_size, SevenBitCode code) {
  if (iso == nullptr || length < 0) length = 0;
  trace_conversion(__LINE__, iso ? iso : "", length, out_size);
  if (out == nullptr || out_size < 1) {
    overflow(__LINE__, 0, out_size);
    return -1;
  }
  const bool gsm = code == SevenBitCode::gsm;
  int pos = 0;
  for (int i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(iso[i]);
    if (gsm) {
      const GsmCode code = kIsoTable[c];
      out[pos] = static_cast<char>(code.code);
      if (code.code == kEscape) {
        if (++pos >= out_size) {
          overflow(__LINE__, pos, out_size);
          return -1;
        }
        out[pos] = static_cast<char>(code.second);
        std::fprintf(stderr, "debug: %s: %d: %s: Escaped special character iso[%d]:[%x] to 1B + pcc[%d]:[%x]\n",
                     kSource, __LINE__, __func__, i, c, pos, code.second);
      }
    } else {
      out[pos] = static_cast<char>(pccp437(c));
    }
    if (++pos >= out_size) {
      overflow(__LINE__, pos, out_size);
      return -1;
    }
  }
  out[pos] = '\0';
  return pos;
}

void convert_7bit_to_ISO(const char* sevenbit, int length, char* out, SevenBitCode code) {
  if (out == nullptr) return;
  if (sevenbit == nullptr || length < 0) length = 0;
  const bool gsm = code == SevenBitCode::gsm;
  int pos = 0;
  for (int i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(sevenbit[i]);
    if (!gsm) {
      out[pos++] = static_cast<char>(pccp437(c));
    } else if (c == kEscape) {
      // A trailing escape takes the terminator after the text: code 0, "@".
      const unsigned char second = i + 1 < length ? static_cast<unsigned char>(sevenbit[++i]) : 0;
      const unsigned char iso = gsm_escaped_to_iso(second);
      std::fprintf(stderr, "debug: %s: %d: %s: Escaped pcc[%d]: 1b %x to ISO: %x\n", kSource, __LINE__, __func__,
                   i, second, iso);
      out[pos++] = static_cast<char>(iso);
    } else {
      out[pos++] = static_cast<char>(kGsmTable[c]);
    }
  }
  out[pos] = '\0';
}

int pack_septets(const char* codes, int count, int start_bit_offset, char* out, int out_size) {
  if (codes == nullptr || out == nullptr) return -1;
  if (count <= 0) count = static_cast<int>(std::strlen(codes));
  if (out_size < 2 * count + 1 || start_bit_offset < 0 || start_bit_offset > 7) return -1;
  const int octets = (7 * count + start_bit_offset + 7) / 8;
  if (out_size < 2 * octets + 1) return -1;  // only with a large offset and a tiny count
  static constexpr char kHex[] = "0123456789abcdef";
  unsigned acc = 0;  // bits not yet written, least significant first
  int bits = start_bit_offset;
  int pos = 0;
  auto put = [&](unsigned octet) {
    out[pos++] = kHex[(octet >> 4) & 0xF];
    out[pos++] = kHex[octet & 0xF];
  };
  for (int i = 0; i < count; ++i) {
    acc |= (static_cast<unsigned char>(codes[i]) & 0x7Fu) << bits;
    bits += 7;
    while (bits >= 8) {
      put(acc & 0xFF);
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0 && count > 0) put(acc & 0xFF);
  out[pos] = '\0';
  return 0;
}

int unpack_septets(const char* hex, int count, int start_bit_offset, char* out, int out_size) {
  if (hex == nullptr) return -1;
  return unpack_septets_n(hex, static_cast<int>(std::strlen(hex)), count, start_bit_offset, out, out_size);
}

int unpack_septets_n(const char* hex, int hex_len, int count, int start_bit_offset, char* out, int out_size) {
  if (hex == nullptr || out == nullptr || hex_len < 0 || start_bit_offset < 0 || start_bit_offset > 7) return -1;
  hex_len = static_cast<int>(strnlen(hex, static_cast<size_t>(hex_len)));  // text ends at a zero byte
  const int octets = hex_len / 2;
  const int needed_size = count > 0 ? count + 1 : hex_len + 1;
  if (out_size < needed_size) return -1;
  unsigned acc = 0;
  int bits = 0;
  int next_octet = 0;
  int written = 0;
  int skip = start_bit_offset;
  while (count <= 0 || written < count) {
    while (bits < 7 && next_octet < octets) {
      const char* pair = hex + 2 * next_octet++;
      unsigned octet = static_cast<unsigned>(hex_digit_value(pair[0]) * 16 + hex_digit_value(pair[1]));
      int shift = 0;
      if (skip > 0) {  // the start offset applies to the first octet only
        octet >>= skip;
        shift = skip;
        skip = 0;
      }
      acc |= octet << bits;
      bits += 8 - shift;
    }
    if (bits < 7) break;  // the hexadecimal text has ended
    if (written >= out_size - 1) return -1;
    out[written++] = static_cast<char>(acc & 0x7F);
    acc >>= 7;
    bits -= 7;
  }
  out[written] = '\0';
  if (count > 0 && written < count) return -1;
  return written;
}

int hex_digit_value(char c) { return kHexValue[static_cast<unsigned char>(c)]; }

int hex_pair_value(const char* text) {
  if (text == nullptr || text[0] == '\0' || text[1] == '\0') return 0;
  return hex_digit_value(text[0]) * 16 + hex_digit_value(text[1]);
}

int hex_to_bytes(const char* hex, int length, char* out, int out_size) {
  if (hex == nullptr || out == nullptr || length < 0) return -1;
  const int count = length / 2;
  if (count <= 0 || count >= out_size) return -1;
  if (static_cast<int>(strnlen(hex, static_cast<size_t>(length))) < length) return -1;
  std::memset(out, 0, static_cast<size_t>(out_size));
  for (int i = 0; i < count; ++i) out[i] = static_cast<char>(hex_pair_value(hex + 2 * i));
  return count;
}

std::string hex_of(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xF]);
  }
  return out;
}

std::string bytes_of_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    if (!std::isxdigit(static_cast<unsigned char>(hex[i])) || !std::isxdigit(static_cast<unsigned char>(hex[i + 1])))
      break;
    out.push_back(static_cast<char>(hex_digit_value(hex[i]) * 16 + hex_digit_value(hex[i + 1])));
  }
  return out;
}

int bytes_to_hex(const unsigned char* bytes, int count, char* out, int out_size) {
  if (out == nullptr || count < 0 || (bytes == nullptr && count > 0)) return -1;
  if (out_size < 2 * count + 1) return -1;
  static constexpr char kHex[] = "0123456789abcdef";
  std::memset(out, 0, static_cast<size_t>(out_size));
  for (int i = 0; i < count; ++i) {
    out[2 * i] = kHex[bytes[i] >> 4];
    out[2 * i + 1] = kHex[bytes[i] & 0xF];
  }
  return 0;
}
