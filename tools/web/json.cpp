/*
 * Builds JSON by appending to one string, with first_ deciding where commas go. Values and opening
 * brackets pass through key, which writes the comma and any name; opening sets first_, and closing
 * clears it so the next sibling gets a comma. Nesting is not checked: callers must pair begin and
 * end calls themselves.
 */
#include "tools/web/json.h"

#include <cstdio>

namespace web {

std::string Json::quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7F) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      out += b;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

void Json::key(const char* k) {
  if (!first_) out_ += ",";
  first_ = false;
  if (k) out_ += quote(k) + ":";
}

Json& Json::begin_object() {
  key(nullptr);
  out_ += "{";
  first_ = true;
  return *this;
}

Json& Json::object(const char* k) {
  key(k);
  out_ += "{";
  first_ = true;
  return *this;
}

Json& Json::end_object() {
  out_ += "}";
  first_ = false;
  return *this;
}

Json& Json::begin_array(const char* k) {
  key(k);
  out_ += "[";
  first_ = true;
  return *this;
}

Json& Json::end_array() {
  out_ += "]";
  first_ = false;
  return *this;
}

Json& Json::value(const char* k, const std::string& v) {
  key(k);
  out_ += quote(v);
  return *this;
}

Json& Json::value(const char* k, long long v) {
  key(k);
  out_ += std::to_string(v);
  return *this;
}

Json& Json::value(const char* k, double v) {
  key(k);
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", v);
  out_ += b;
  return *this;
}

Json& Json::value(const char* k, bool v) {
  key(k);
  out_ += v ? "true" : "false";
  return *this;
}

Json& Json::element(const std::string& v) {
  key(nullptr);
  out_ += quote(v);
  return *this;
}

}  // namespace web
