// Test data of the trigger configuration files, written out by hand from the
// format (not with the code under test): a record of fields, and text in the
// UCS2 hexadecimal form that messages coded 2 and trigger records of
// encoding 2 or more carry.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace testsupport {

// Length, then "^|^" and every field followed by "^|^".
inline std::string trigger_record(const std::vector<std::string>& fields) {
  std::string content = "^|^";
  for (const std::string& f : fields) content += f + "^|^";
  return std::to_string(content.size()) + content;
}

// Four lower-case hexadecimal digits per character.
inline std::string ucs2_hex(const std::string& text) {
  std::string out;
  char group[8];
  for (unsigned char c : text) {
    std::snprintf(group, sizeof group, "%04x", c);
    out += group;
  }
  return out;
}

}  // namespace testsupport
