// Send requests as the web interface and the API write them: the text form
//   USER)|(ENCODING)|(LENGTH)|(TEXT)|(NUMBER:n:a^|^b^|^)|(NAME:n:0^|^c^|^)|(GROUP:n:g^|^
// in a fresh /tmp/smsreqXXXXXX, whose name then carries "-ID-0-PRIORITY" for an
// API request or "-0-0-PRIORITY" for a priority alone.
#pragma once

#include <string>
#include <vector>

namespace smsctl {

struct SendRequest {
  std::string user = "admin";
  std::string encoding = "0";  // 0 text, 1 8-bit data, 2 UCS2 as hexadecimal
  std::string api_id;          // "" for none
  std::string priority;        // "" for the default
  std::vector<std::string> numbers, contacts, groups;
  std::string text;
};

// "" when the request can be written, else why not (a field separator inside
// a field, no recipient).
std::string check_request(const SendRequest& request);
std::string request_text(const SendRequest& request);
// Writes the request file; its logical path, or "" with *error.
std::string write_request_file(const SendRequest& request, std::string* error);
// The "send-sms" command that announces it.
std::string send_command(const SendRequest& request, const std::string& path);

}  // namespace smsctl
