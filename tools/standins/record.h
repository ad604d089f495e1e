// The record every stand-in keeps: $SMSGW_ROOT/var/log/standins/<name>.log,
// one line per event, "<logical time> <pid> <event>".
#pragma once

#include <string>
#include <vector>

namespace standin {

void set_name(const std::string& name);
const std::string& name();
void record(const std::string& event);
std::string escape(const std::string& s);
std::string join_args(const std::vector<std::string>& args);

// A local datagram socket bound at a logical path; -1 on failure.
int bind_unix_datagram(const std::string& logical);
// A UDP socket bound to 127.0.0.1 at a logical port (offset applied); 0: any.
int bind_udp(int logical_port);
bool send_udp(int fd, int logical_port, const std::string& data);
// Waits for a datagram for up to `timeout` logical seconds; false on timeout or stop.
bool receive(int fd, std::string* out, double timeout);

}  // namespace standin
