// The messages of the codec benchmark, read from the inputs' README in
// ../shared/perf-data: the three texts to encode (cut to their stated lengths)
// and the three DELIVER units to decode.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace bench {

struct CodecInputs {
  std::string t20, t300, u60;  // ISO-8859-1 (ASCII) texts; U60 in UTF-8
  std::string d1, d2, d3;      // hexadecimal units with their service-centre part
};

// The text between the first two occurrences of `quote` after `from` on the
// table row whose first cell is `name`.
inline std::string row_field(const std::string& readme, const std::string& name, char quote) {
  const size_t row = readme.find("| " + name + " |");
  if (row == std::string::npos) return "";
  const size_t open = readme.find(quote, row);
  const size_t close = open == std::string::npos ? open : readme.find(quote, open + 1);
  return close == std::string::npos ? "" : readme.substr(open + 1, close - open - 1);
}

// `unit` repeated and cut to `chars` characters (UTF-8 characters counted whole).
inline std::string repeat_to(const std::string& unit, size_t chars) {
  std::string out;
  size_t count = 0;
  for (size_t i = 0; !unit.empty() && count < chars; i = (i + 1) % unit.size()) {
    const auto c = static_cast<unsigned char>(unit[i]);
    if ((c & 0xC0) != 0x80) {
      if (count == chars) break;
      ++count;
    }
    out += unit[i];
    // Take a character's continuation bytes with it.
    while ((static_cast<unsigned char>(unit[(i + 1) % unit.size()]) & 0xC0) == 0x80) {
      i = (i + 1) % unit.size();
      out += unit[i];
    }
  }
  return out;
}

// The first indented line after `label`.
inline std::string indented_after(const std::string& readme, const std::string& label) {
  const size_t at = readme.find(label);
  if (at == std::string::npos) return "";
  const size_t start = readme.find("\n    ", at);
  if (start == std::string::npos) return "";
  const size_t end = readme.find('\n', start + 5);
  return readme.substr(start + 5, end == std::string::npos ? std::string::npos : end - start - 5);
}

// False when the README is missing or lacks a message.
inline bool read_codec_inputs(const std::string& readme_path, CodecInputs* in) {
  std::ifstream file(readme_path);
  std::stringstream ss;
  ss << file.rdbuf();
  const std::string readme = ss.str();
  in->t20 = row_field(readme, "T20", '"');
  in->t300 = repeat_to(row_field(readme, "T300", '"'), 300);
  in->u60 = repeat_to(row_field(readme, "U60", '"'), 60);
  in->d1 = row_field(readme, "D1", '`');
  in->d2 = row_field(readme, "D2", '`');
  in->d3 = indented_after(readme, "D3, one line:");
  return in->t20.size() == 20 && in->t300.size() == 300 && !in->u60.empty() && !in->d1.empty() &&
         !in->d2.empty() && !in->d3.empty();
}

}  // namespace bench
