// Machine-readable output (--json): one JSON value per run, built from ordered
// fields. Texts must be UTF-8; a byte that is not becomes U+FFFD.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace smsctl {

std::string json_string(const std::string& utf8);

class JsonObject {
 public:
  JsonObject& text(const std::string& key, const std::string& value);
  JsonObject& number(const std::string& key, long long value);
  JsonObject& boolean(const std::string& key, bool value);
  JsonObject& null(const std::string& key);
  JsonObject& raw(const std::string& key, const std::string& json);  // an object or array made already
  std::string str() const;

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// "[a,b,...]" of values made already.
std::string json_array(const std::vector<std::string>& values);

}  // namespace smsctl
