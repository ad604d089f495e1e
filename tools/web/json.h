// A small JSON writer for the answers of the web interface's API. Strings are
// written as given (the callers pass UTF-8); control characters are escaped.
#pragma once

#include <string>

namespace web {

class Json {
 public:
  Json& begin_object();
  Json& end_object();
  Json& begin_array(const char* key = nullptr);
  Json& end_array();
  Json& object(const char* key);  // a nested object under key
  Json& value(const char* key, const std::string& v);
  Json& value(const char* key, const char* v) { return value(key, std::string(v)); }
  Json& value(const char* key, long long v);
  Json& value(const char* key, int v) { return value(key, static_cast<long long>(v)); }
  Json& value(const char* key, long v) { return value(key, static_cast<long long>(v)); }
  Json& value(const char* key, unsigned v) { return value(key, static_cast<long long>(v)); }
  Json& value(const char* key, double v);
  Json& value(const char* key, bool v);
  Json& element(const std::string& v);  // a string inside an array
  const std::string& str() const { return out_; }

  static std::string quote(const std::string& s);

 private:
  void key(const char* k);
  std::string out_;
  bool first_ = true;
};

}  // namespace web
