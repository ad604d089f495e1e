// The sending settings of /var/config/api.conf that the pages follow: the
// 7-bit code of text messages and how long messages are joined.
#pragma once

#include "tools/web/send_request.h"

namespace web {

SevenBit seven_bit_setting();               // `sevenbit-charset`: "3gpp" is the GSM alphabet
bool setting_enabled(const char* key);      // the key's value is "enable"

}  // namespace web
