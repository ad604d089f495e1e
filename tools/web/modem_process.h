// What the status page reads of the modem process: its record in the pid
// table /var/run/mdmlink_pid_file, the ready byte of the status segment
// (read only), and the statistics file it writes when asked with SIGUSR1, as
// the appliance's status pages ask for it.
#pragma once

#include <string>

namespace web {

struct ModemProcess {
  std::string device;
  int pid = 0;             // 0: none recorded
  bool dialout = false;
  bool running = false;    // the pid is an mdmlink of this sandbox
};

ModemProcess read_pid_table();
// The ready byte of modem 0 ('1' ready, '0' not), or 0 when the segment is missing.
char ready_byte();
// Asks the modem process to write its statistics file and waits up to
// `seconds` real seconds for it to change; false when there is no modem
// process to ask or the file did not change.
bool refresh_statistics(double seconds);

}  // namespace web
