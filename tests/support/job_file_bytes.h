// The bytes of a job file as the server writes it: recipient count, encoding,
// text length, text, then one 51-byte zero-padded record per number.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

inline std::string job_bytes(int count, int enctype, const std::string& text,
                             const std::vector<std::string>& numbers) {
  std::string out;
  auto put_int = [&out](int v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
  put_int(count);
  put_int(enctype);
  put_int(static_cast<int>(text.size()));
  out += text;
  for (const auto& n : numbers) {
    std::string record(51, '\0');
    record.replace(0, n.size(), n);
    out += record;
  }
  return out;
}

}  // namespace testsupport
