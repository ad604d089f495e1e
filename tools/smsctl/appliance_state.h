// What the appliance shows of its state, read the way its status pages read
// it: the modem status byte (shared memory key 99), the modem statistics file,
// the job statistics file, the pid table and pid files of the programs.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "common/platform.h"

namespace smsctl {

// Byte [index] of the status segment; false when the segment is missing.
bool read_status_byte(int index, char* byte);
// "ready" for "1", "not ready" for "0", else "unknown (0x..)".
std::string modem_state_words(char byte);

// key=value lines of a file; empty when it cannot be read.
std::map<std::string, std::string> read_key_values(const std::string& logical);
// The whole-number lines of a file; empty when it cannot be read.
std::vector<long long> read_numbers(const std::string& logical);
// Seconds since the file was last written; -1 when it is missing.
double age_of(const std::string& logical);

struct ModemProcess {
  bool table = false;  // the pid table could be read
  std::string device;
  pid_t pid = 0;
  bool dialout = false;
  bool running = false;  // the pid runs this appliance's (or sandbox's) /bin/mdmlink
};
ModemProcess read_modem_process();

// The pid in a 4-byte pid file, or -1.
pid_t read_pid_file(const std::string& logical);
// True when pid runs the program file of this logical path (with a sandbox
// root: the root's file, and the process belongs to the root).
bool runs_program(pid_t pid, const std::string& logical_program);

// Asks the modem process to write its statistics file (SIGUSR1) and waits up
// to `timeout` real seconds for it; false when it did not come.
bool refresh_modem_statistics(const ModemProcess& modem, double timeout);

// True when 127.0.0.1 at this real UDP port can be bound (nothing holds it).
bool udp_port_free(int port);
// True when something holds the logical UDP port (offset applied).
inline bool udp_port_in_use(int logical_port) { return !udp_port_free(platform::port(logical_port)); }

}  // namespace smsctl
