/*
 * Builds JSON as text, without a tree of values. JsonObject turns each value into finished JSON
 * when it is added and keeps the pairs in that order; str() then only joins them, and the returned
 * reference lets calls be chained. Nested values pass through raw() and json_array unchecked, so
 * they must come from json_string, str() or json_array.
 */
#include "tools/smsctl/json.h"

#include <cstdio>

namespace smsctl {
namespace {

// Length of the UTF-8 sequence at s[i], or 0 when it is not a valid one.
size_t utf8_length(const std::string& s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The leading bits of the first byte give the length. A continuation byte in first place fits
  // none of the patterns and gives 0.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  // 0xC0 and 0xC1 could only begin overlong forms, and bytes above 0xF4 lie beyond the last
  // Unicode code point. A sequence cut off by the end of the text is refused before its missing
  // bytes are read.
  if (n == 0 || i + n > s.size() || (n > 1 && c < 0xC2) || (n == 4 && c > 0xF4)) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return 0;
  return n;
}

}  // namespace

std::string json_string(const std::string& utf8) {
  std::string out = "\"";
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    size_t n = utf8_length(utf8, i);
    if (n == 0) {
      // Only one byte is skipped, so reading can pick up again at the next valid character; three
      // bad bytes give three replacement characters.
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      out += b;
    } else {
      out.append(utf8, i, n);
    }
    i += n;
  }
  return out + "\"";
}

// A key used twice is kept twice, as no adder looks for an existing one.
JsonObject& JsonObject::text(const std::string& key, const std::string& value) {
  fields_.emplace_back(key, json_string(value));
  return *this;
}

JsonObject& JsonObject::number(const std::string& key, long long value) {
  fields_.emplace_back(key, std::to_string(value));
  return *this;
}

JsonObject& JsonObject::boolean(const std::string& key, bool value) {
  fields_.emplace_back(key, value ? "true" : "false");
  return *this;
}

JsonObject& JsonObject::null(const std::string& key) {
  fields_.emplace_back(key, "null");
  return *this;
}

JsonObject& JsonObject::raw(const std::string& key, const std::string& json) {
  fields_.emplace_back(key, json);
  return *this;
}

std::string JsonObject::str() const {
  std::string out = "{";
  for (size_t i = 0; i < fields_.size(); ++i)
    out += (i ? "," : "") + json_string(fields_[i].first) + ":" + fields_[i].second;
  return out + "}";
}

std::string json_array(const std::vector<std::string>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + values[i];
  return out + "]";
}

}  // namespace smsctl
