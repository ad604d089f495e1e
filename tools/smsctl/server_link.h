// The exchanges smsctl has with the running gateway: a command to the server's
// command port 20205 (its length in decimal as one datagram, then the text;
// the reply comes back to the sender), and a request on the modem simulator's
// control socket.
#pragma once

#include <string>

namespace smsctl {

constexpr const char* kResponseFile = "/var/run/RESPONSE_FILE";

struct ServerReply {
  bool answered = false;
  std::string error;  // why there is no reply
  std::string reply;
  // The reply named the response file: its content.
  bool response_file = false;
  std::string response;
};

ServerReply server_command(const std::string& text, double timeout);

// One request line; the reply without its final "." line. False with *error
// when the simulator cannot be reached.
bool simulator_request(const std::string& line, double timeout, std::string* reply, std::string* error);

}  // namespace smsctl
