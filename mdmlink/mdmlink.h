// The modem process: one object that owns the modem's channel, the server
// link and every subsystem, its start-up sequence, its main loop, the server's
// commands, and the signal handlers.
#pragma once

#include <signal.h>
#include <time.h>

#include "mdmlink/channel/at_channel.h"
#include "mdmlink/modem/modem.h"
#include "mdmlink/receive/reception.h"
#include "mdmlink/send/send_queue.h"
#include "mdmlink/server/dialing.h"
#include "mdmlink/server/server_link.h"
#include "mdmlink/server/taken_jobs.h"
#include "mdmlink/status/modem_status.h"

class MdmProcess {
 public:
  MdmProcess();
  MdmProcess(const MdmProcess&) = delete;
  MdmProcess& operator=(const MdmProcess&) = delete;

  char global_ttySX[52] = "";  // serial device path, printed as tty[%s]
  int modem_index = 0;
  int commfd = -1;
  int highest_fd = 0;
  time_t last_stats_time = 0;
  time_t last_sweep_time = 0;

  AtChannel channel;
  ServerLink server;
  DialingLimit dialing;
  Modem modem;
  Reception reception;
  SendQueue queue;
  ModemStatus status;
  TakenJobs taken_jobs;  // job files taken from announcements

  // The start-up sequence, then the main loop (returns only at start-up
  // failures, with the exit status).
  int run(int argc, char** argv);
  // One turn of the main loop (waits at most one second).
  void mdmlink_loop_turn();

  // ---- the server's commands (server_commands.cpp) ----------------------------
  // One datagram from the command port: a "cmd" command, or a job for the queue.
  void msgcore_process_cmds();
  // The handling of one datagram's text.
  void process_server_text(const char* text);
  void send_time_setting_sms();

  // Writes this process's 20-byte record at offset 0 of /var/run/mdmlink_pid_file.
  void write_pid_file(const char* device);
  // Attaches hp_jobexist read-only: 0, -1 when the segment does not exist, -2
  // when it cannot be attached.
  int attach_sharedmemory();
  // Installs the handlers of SIGTERM, SIGSEGV and SIGUSR1 for this process.
  void install_signal_handlers();

 private:
  bool process_command(const char* text);
  void set_signal_command(const char* text);
  void set_pdu_mode_command(const char* text);
  void set_dialing_limit(const char* text);
  int check_device_path(const char* device, int last);
  void wait_for_input(fd_set* ready);
  // The serial port opened again after its line went away (blocks until it opens).
  int reopen_serial_port();
  // Resets the modem when its port was opened again since the last look.
  void reset_if_port_reopened();
  void check_reregister_request();
  // Reads every message in the modem's storage (the SIM, then its memory) and
  // notes the time of this sweep.
  void sweep_stored_messages();
};

// The program: a modem process and its run.
int mdmlink_main(int argc, char** argv);

void sig_term(int signo);
void sig_segv(int signo);
// SIGUSR1: a request for the statistics file, which the loop takes (and clears).
void sig_usr1(int signo);
bool take_stats_request();

// Timer tests on whole seconds; a negative difference never passes.
bool sweep_due(time_t now, time_t last_sweep);      // more than 1200 seconds
int stats_period_minutes(time_t now, time_t last);  // whole minutes, 0 when negative
