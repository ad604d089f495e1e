// Pure pieces shared by both ways of receiving.
#include "mdmlink/receive/received_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/parsing.h"
#include "common/wire.h"

namespace reception {

// Turns message data as shown on the line into the text and datagram for the server, without
// keeping state. The encoding digit chosen here steers decode_received_text, whose result
// received_datagram wraps; message_data works earlier and tells the channel how much data follows
// a header. Data codings are matched exactly: 8 gives 2, but 9 gives configured_encoding.
int encoding_from_data_coding(int data_coding, int configured_encoding) {
  switch (data_coding) {
    case 8: return 2;
    case 4: return 1;
    case 0: return 0;
    default: return configured_encoding;
  }
}

std::string received_datagram(int modem_index, const std::string& sender, const std::string& date,
                              const std::string& time, const char* text, int encoding) {
  return wire::received_message({modem_index, sender, date, time, text, encoding});
}

int mung_char_from_value(const char* value) {
  if (value == nullptr || *value == '\0') return -1;
  // strtol reports overflow through errno and does not clear it on success, so an old error would
  // otherwise reject a good value.
  errno = 0;
  long code = std::strtol(value, nullptr, 0);  // decimal, 0x hexadecimal, 0 octal
  if (errno != 0 || code == 43) return -1;
  int c = static_cast<int>(code & 0xFF);
  // Tested again after the cut to 8 bits: 299 is 0x12B and becomes 43, 256 becomes 0. Text that is
  // no number also ends here as 0.
  if (c == 0 || c == '+') return -1;
  return c;
}

std::string decode_received_text(const std::string& data, int encoding, int modem_encoding,
                                 int mung_char, bool convert_7bit, SevenBitCode code) {
  std::vector<char> text(data.begin(), data.end());
  if ((encoding == 0 || encoding == 1) && modem_encoding >= 2) {
    // Ten digits "48656C6C6F" become the five bytes of "Hello" in a buffer of seven. A negative
    // count from the conversion gives an empty text.
    std::vector<char> bytes(data.size() / 2 + 2, '\0');
    int n = data.empty() ? 0
                         : hex_to_bytes(data.c_str(), static_cast<int>(data.size()), bytes.data(),
                                        static_cast<int>(bytes.size()));
    text.assign(bytes.begin(), bytes.begin() + std::max(n, 0));
  }
  if (mung_char > 0) {
    // The text may hold zero bytes (hexadecimal "00"); treat each piece.
    text.push_back('\0');
    // For "a+", a zero byte and "b+", the pieces start at 0 and 3. The zero added above ends the
    // last piece and is removed afterwards.
    for (std::size_t i = 0; i + 1 < text.size(); i += std::strlen(text.data() + i) + 1) {
      lame_imitation_tr(text.data() + i, '+', static_cast<char>(mung_char));
    }
    text.pop_back();
  }
  if (convert_7bit) {
    std::vector<char> iso(text.size() + 1, '\0');
    convert_7bit_to_ISO(text.data(), static_cast<int>(text.size()), iso.data(), code);
    // The length is passed explicitly, so the result has as many characters as the input.
    return std::string(iso.data(), text.size());
  }
  return std::string(text.begin(), text.end());
}

at::Body message_data(std::string_view header, bool pdu_format) {
  if (pdu_format) return at::Body::line();
  const std::size_t comma = header.rfind(',');
  if (comma == std::string_view::npos) return at::Body::line();
  const std::string_view field = header.substr(comma + 1);
  // At most five digits keep atoi within range. A last field of 320 asks for 320 characters, while
  // 321, or a time stamp's end, falls back to one line.
  if (field.empty() || field.size() > 5 || field.find_first_not_of("0123456789") != std::string_view::npos) {
    return at::Body::line();
  }
  const int length = std::atoi(std::string(field).c_str());
  return length <= kTextCapacity ? at::Body::chars(static_cast<std::size_t>(length)) : at::Body::line();
}

}  // namespace reception
