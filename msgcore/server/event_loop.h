// The server's select loop and the handlers of its three sockets.
#pragma once

#include <string>

constexpr int kMaxCommandsPerPass = 25;

// Runs until a handler asks the loop to end (then returns), or until a
// shutdown signal ends the process with status 1.
void start_waiting_on_select();

// One datagram of mdmlink on readfd (table A). False when the pass ends here.
bool handle_mdmlink_datagram();
// Before mdmlink is started again: the reports the stopped one left are taken,
// but not its "P_JB", which a successor that is not listening yet would
// otherwise answer for.
void take_reports_of_stopped_mdmlink();
// The waiting commands on gui_handler_fd (table B). No command ends the loop.
void handle_gui_commands();
// One report of the http-client on lb_handler_fd (table C).
void handle_lb_report();
// One command of the web interface or the API: fills the reply; *send_reply
// false when no reply is to be sent.
void handle_command(const std::string& command, std::string* reply, bool* send_reply);
// The work deferred from signals: save, child monitors, time client.
void run_deferred_work();
