// Shows bytes as one readable line: CR, LF and backslash as \r, \n, \\, other
// control bytes as \xNN. Used by the tools' records and control replies.
#pragma once

#include <cstdio>
#include <string>

namespace tools {

inline std::string escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\\') out += "\\\\";
    else if (c < 0x20 || c == 0x7F) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", c);
      out += b;
    } else out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace tools
