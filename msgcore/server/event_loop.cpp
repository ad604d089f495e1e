/*
 * Drives the server from a single thread: it waits for three sockets, does the work that signal
 * handlers only flagged, and then calls the handler of each ready socket. Signals and handlers
 * meet in shared flags, which are examined between waits. Deferred work comes before the sockets
 * in each pass, so children are checked before new datagrams are handled.
 */
#include "msgcore/server/event_loop.h"

#include <sys/select.h>
#include <sys/wait.h>
#include <syslog.h>

#include <algorithm>
#include <cstdio>

#include "common/platform.h"
#include "msgcore/commands/Parse_Cgi.h"
#include "msgcore/core/signals.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/core/state.h"
#include "msgcore/jobs/job_handover.h"
#include "msgcore/jobs/utilities.h"
#include "msgcore/server/shutdown.h"
#include "msgcore/supervision/supervision.h"

static constexpr const char* kSource = "msgcore";

namespace {

void append_line(const char* logical, const char* line) {
  if (FILE* f = platform::fopen(logical, "a")) {
    std::fputs(line, f);
    std::fclose(f);
  }
}

// Saves through the same command parser that serves the web interface, then clears the flag and
// removes the flag file.
void run_save() {
  append_line("/var/run/save_flg_file", "save_flag==1\n");
  std::string reply = parse("save-address-book ^|^");
  SLOG_D(5, "save-address-book: [%s]", reply.c_str());
  append_line("/var/run/save_flg_file", "after strcpy,parse\n");
  save_flag = 0;
  platform::unlink("/var/run/save_flag_file");
}

// Children that ended while another one was being reaped raise one SIGCHLD
// only; collect them too, after the monitors have looked at the pid table.
void reap_finished_children() {
  int status = 0;
  // With WNOHANG the call gives 0 while the remaining children still run and -1 when there are
  // none; both end the loop.
  while (::waitpid(-1, &status, WNOHANG) > 0) {
  }
}

void run_child_checks() {
  // The handler's log line, written here where logging is safe.
  log_printf(3, "debug: %s: %d: %s: (signum:%d), setting check_child_flag = 1", kSource,
             __LINE__, "sigchld_handler", static_cast<int>(sigchld_signum));
  // Cleared before the monitors run, so a child that ends meanwhile raises the flag again and gets
  // another check in the next pass.
  check_child_flag = 0;
  mdmlink_monitor(take_reports_of_stopped_mdmlink);
  if (g_srv.monitor_http_client == 1) httpclient_monitor();
  reap_finished_children();
}

}  // namespace

// The first two steps depend on signal flags; the last two are called in every pass and decide for
// themselves whether anything is due.
void run_deferred_work() {
  if (save_flag == 1) run_save();
  if (check_child_flag == 1) run_child_checks();
  handover_repeat_unanswered();
  run_time_sync_if_due();
}

void start_waiting_on_select() {
  std::fprintf(stderr, "debug: %s: %s\n", kSource, "start_waiting_on_select");
  fd_set readset;
  FD_ZERO(&readset);
  int maxfd = 0;
  for (;;) {
    // Tested before the wait and again after it, so a request that arrives during the wait is
    // acted on before any socket is served.
    if (shutdown_requested) shutdown_server();
    // select leaves only the ready descriptors in the set, so all three are put back for each
    // pass.
    FD_SET(g_srv.readfd, &readset);
    FD_SET(g_srv.lb_handler_fd, &readset);
    FD_SET(g_srv.gui_handler_fd, &readset);
    maxfd = std::max({maxfd, g_srv.readfd, g_srv.lb_handler_fd, g_srv.gui_handler_fd});
    // The limit of 2 seconds lets deferred work run even when no datagram arrives.
    int ready = platform::clock().select_read(maxfd + 1, &readset, 2.0);
    if (shutdown_requested) shutdown_server();
    run_deferred_work();
    // Covers both a time-out and a failed or interrupted wait, after which the set must not be
    // consulted.
    if (ready < 1) continue;
    // A trace line of every wake-up: written only when tracing is on.
    if (log_level_enabled(5)) {
      syslog_printf(LOG_DEBUG, "debug Above FDSET readfd:%d", g_srv.readfd);
    }
    // When this ends the pass, datagrams on the other two sockets stay queued and the next select
    // reports them again.
    if (FD_ISSET(g_srv.readfd, &readset) && !handle_mdmlink_datagram()) continue;
    if (FD_ISSET(g_srv.gui_handler_fd, &readset)) handle_gui_commands();
    if (FD_ISSET(g_srv.lb_handler_fd, &readset)) handle_lb_report();
  }
}
