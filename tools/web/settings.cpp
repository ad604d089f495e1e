/*
 * Looks up single settings by reading and parsing the configuration file again on each call, so
 * nothing is cached; an absent key yields "", which means pccp437 or not enabled.
 */
#include "tools/web/settings.h"

#include "tools/web/files.h"
#include "tools/web/records.h"

namespace web {
namespace {

std::string api_setting(const char* key) {
  std::string content;
  read_file("/var/config/api.conf", &content);
  auto values = parse_key_values(content);
  auto it = values.find(key);
  return it == values.end() ? "" : it->second;
}

}  // namespace

SevenBit seven_bit_setting() { return api_setting("sevenbit-charset") == "3gpp" ? SevenBit::gsm : SevenBit::pccp437; }

bool setting_enabled(const char* key) { return api_setting(key) == "enable"; }

}  // namespace web
