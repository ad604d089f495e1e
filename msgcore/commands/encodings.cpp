/*
 * Converts trigger texts into strings of hexadecimal character codes, with the encoding number
 * choosing how the input is read. A record is split into fields, two of them go through the chosen
 * converter, and the whole is joined again. Results are built in locals and moved out at the end,
 * so a failed conversion leaves the caller's output unchanged.
 */
#include "msgcore/commands/encodings.h"

#include <cstdint>
#include <cstdio>

#include "msgcore/commands/command_tokens.h"

namespace {

constexpr std::uint64_t kMaxCode = 0xffffffffu;

void append_code(std::uint64_t value, std::string* out) {
  char hex[16];
  // At least four digits: 65 gives "0041", while a code above ffff takes up to eight, which the
  // buffer holds.
  int n = std::snprintf(hex, sizeof hex, "%04llx", static_cast<unsigned long long>(value));
  out->append(hex, static_cast<std::size_t>(n));
}

int digit_value(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') v = c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v;
}

// The value of the digits at the start of the piece; false when it does not
// fit a 32-bit code.
bool leading_value(std::string_view piece, int base, std::uint64_t* value) {
  *value = 0;
  for (char c : piece) {
    int d = digit_value(c, base);
    // Reading stops at the first character that is no digit of the base; a piece that starts with
    // one has the value 0.
    if (d < 0) break;
    *value = *value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    // Checked after each digit, so the 64-bit value cannot overflow however long the piece is.
    if (*value > kMaxCode) return false;
  }
  return true;
}

bool list_to_ucs2(std::string_view text, int base, std::string* out) {
  std::string result;
  result.reserve(text.size() * 2);
  while (!text.empty()) {
    std::size_t end = text.find(';');
    std::string_view piece = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Empty pieces add nothing: in base 16, "41;;42;" gives "00410042", and the last ";" may be
    // left out.
    if (piece.empty()) continue;
    std::uint64_t value;
    if (!leading_value(piece, base, &value)) return false;
    append_code(value, &result);
  }
  *out = std::move(result);
  return true;
}

}  // namespace

bool parse_encoding_field(std::string_view field, int* encoding) {
  if (field.size() > kEncodingFieldWidth) return false;
  std::size_t eq = field.find('=');
  if (eq == std::string_view::npos) return false;
  std::string_view number = field.substr(eq + 1);
  // A sign is refused here, so the encoding is never negative. The text before "=" is not
  // examined.
  if (!is_decimal(number)) return false;
  *encoding = command_number(number);
  return true;
}

bool hexlist_to_ucs2(std::string_view text, std::string* out) { return list_to_ucs2(text, 16, out); }

bool declist_to_ucs2(std::string_view text, std::string* out) { return list_to_ucs2(text, 10, out); }

// "A&#937;" gives "004103a9": plain bytes are coded one by one, and decimal entities by their
// value.
bool entities_to_ucs2(std::string_view text, std::string* out) {
  std::string result;
  result.reserve(text.size() * 4 + 1);
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "&#") != 0) {
      // The cast keeps bytes above 127 from becoming negative and widening into huge codes.
      append_code(static_cast<unsigned char>(text[i]), &result);
      ++i;
      continue;
    }
    std::size_t end = text.find(';', i + 2);
    if (end == std::string_view::npos) return false;
    std::string_view digits = text.substr(i + 2, end - i - 2);
    std::uint64_t value;
    // The whole entity must be decimal, so "&#x41;" fails the conversion, as does a value beyond
    // 32 bits.
    if (!is_decimal(digits) || !leading_value(digits, 10, &value)) return false;
    append_code(value, &result);
    i = end + 1;
  }
  *out = std::move(result);
  return true;
}

bool convert_trigger_text(std::string_view text, int encoding, std::string* out) {
  if (encoding < 0) return false;
  // 0 and 1 copy the text unchanged; 4 and everything above it are read as entities.
  if (encoding < 2) {
    out->assign(text.data(), text.size());
    return true;
  }
  if (encoding == 2) return hexlist_to_ucs2(text, out);
  if (encoding == 3) return declist_to_ucs2(text, out);
  return entities_to_ucs2(text, out);
}

bool convert_trigger_record(std::string_view record, int encoding, std::string* out) {
  std::optional<std::string_view> fields[4];
  for (auto& f : fields) {
    f = next_token(&record, kFieldSeparator);
    if (!f) return false;
  }
  std::string third, fourth;
  if (!convert_trigger_text(*fields[2], encoding, &third) ||
      !convert_trigger_text(*fields[3], encoding, &fourth)) {
    return false;
  }
  std::string result;
  for (std::string_view part : {*fields[0], *fields[1], std::string_view(third), std::string_view(fourth)}) {
    result.append(part.data(), part.size());
    result.append(kFieldSeparator.data(), kFieldSeparator.size());
  }
  // What follows the fourth field is kept as it came: with encoding 2, "a^|^b^|^41^|^42^|^c"
  // becomes "a^|^b^|^0041^|^0042^|^c".
  result.append(record.data(), record.size());
  *out = std::move(result);
  return true;
}
