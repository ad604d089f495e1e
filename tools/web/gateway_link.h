// The web interface's only way into msgcore: the command port (a length
// datagram, then the command datagram; the reply comes back to the sender) and
// the response file that listings are written into. One exchange at a time:
// the response file is shared by every listing, so a listing's reply and the
// file it names are read together before the next command goes out.
#pragma once

#include <string>

namespace web {

struct Reply {
  bool answered = false;  // false: no reply within the time-out (or the send failed)
  std::string text;       // the reply datagram
  std::string listing;    // the response file's content when the reply names it
  std::string problem;    // why there is no reply, in words
};

class GatewayLink {
 public:
  // timeout: real seconds to wait for a reply.
  explicit GatewayLink(double timeout = 10) : timeout_(timeout) {}
  Reply command(const std::string& text) const;

 private:
  double timeout_;
};

constexpr const char* kResponseFile = "/var/run/RESPONSE_FILE";

}  // namespace web
