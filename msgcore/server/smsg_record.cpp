#include "msgcore/server/smsg_record.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::string_view kSep = "^|^";
}

SmsgFields split_smsg(std::string_view datagram) {
  SmsgFields f;
  std::string_view text = datagram.substr(0, datagram.find('\0'));
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(kSep, start);
    if (end == std::string_view::npos) {
      f.fields.emplace_back(text.substr(start));
      break;
    }
    f.fields.emplace_back(text.substr(start, end - start));
    start = end + kSep.size();
  }
  const size_t n = f.fields.size();
  auto field = [&](size_t i) { return i < n ? f.fields[i] : std::string(); };
  f.modem = field(0);
  f.sender = field(1);
  f.date = field(2);
  f.time = field(3);
  if (n >= 6) {
    f.coding = f.fields[n - 1];
    for (size_t i = 4; i + 1 < n; ++i) {
      if (i > 4) f.text += kSep;
      f.text += f.fields[i];
    }
  } else {
    f.text = field(4);
  }
  return f;
}

void build_action_buffer(const SmsgFields& f, char (&buffer)[kActionBufferSize]) {
  std::memset(buffer, 0, sizeof buffer);
  buffer[0] = f.modem.size() > 4 ? f.modem[4] : '\0';
  buffer[1] = f.coding.empty() ? '\0' : f.coding[0];
  std::memcpy(buffer + 2, f.sender.data(), std::min<size_t>(f.sender.size(), 50));
  std::memcpy(buffer + 52, f.text.data(), std::min<size_t>(f.text.size(), kActionBufferSize - 53));
}
