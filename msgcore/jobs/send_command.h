// A "send-sms" command line and the request file it names.
//
// The path comes from outside, and the server renames, recreates and deletes
// the file it names: only regular files directly in /tmp or /var/tmp (where
// the web interface and the API write their requests) are taken, by a path
// without ".." and without symbolic links.
#pragma once

#include <cstdint>
#include <string>

// Longest request path taken: the stored header "send-sms api <path>" keeps
// at most 94 characters, and the path must come back whole.
constexpr size_t kMaxRequestPath = 80;

struct SendCommand {
  bool api = false;          // "send-sms api <path>"
  std::string request;       // the rest of the line after the first space, up to CR or LF
  std::string path;          // the request path
  unsigned int job_id = 0;   // from the path's name fields
  uint8_t modem_index = 0;   // default 0
  int priority = 2;          // default 2
};

// Splits the command at its first space; false when nothing follows it.
bool parse_send_command(const char* command, SendCommand* out);

enum class RequestFile { usable, missing, refused };

// Whether the path is one the server may take: empty reason when it is.
std::string request_path_refusal(const std::string& path);
// The path check and the file itself: a regular file (not a link) at an
// accepted path. *reason says why a path is refused.
RequestFile check_request_file(const std::string& path, std::string* reason);
