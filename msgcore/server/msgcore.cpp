// The server daemon's start-up sequence and its end.
#include <errno.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>

#include "common/platform.h"
#include "msgcore/addressbook/addressbook.h"
#include "msgcore/core/signals.h"
#include "msgcore/core/sockets.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/core/state.h"
#include "msgcore/jobs/job_file.h"
#include "msgcore/jobs/job_handover.h"
#include "msgcore/jobs/utilities.h"
#include "msgcore/server/event_loop.h"
#include "msgcore/server/shutdown.h"
#include "msgcore/server/startup_files.h"
#include "msgcore/supervision/sandbox_kill.h"
#include "msgcore/supervision/supervision.h"
#include "msgcore/triggers/trigger_hooks.h"

static constexpr const char* kSource = "msgcore";

ServerState g_srv;

namespace {

constexpr int kModemStatusKey = 99;

// Step 5: the modem status segment, one byte per modem, "0" for modem 0.
bool attach_modem_status_segment() {
  key_t key = platform::ipc_key(kModemStatusKey);
  int id = shmget(key, 1, IPC_CREAT | IPC_EXCL | 0666);
  // EEXIST means that a segment with this key is there already, for example from an earlier
  // server; it is attached as it is and byte 0 is set to "0" again below.
  if (id < 0 && errno == EEXIST) id = shmget(key, 1, 0666);
  if (id < 0) return false;
  void* at = shmat(id, nullptr, 0);
  // shmat reports failure as the address -1, not as null, so a null check would let a bad pointer
  // through.
  if (at == reinterpret_cast<void*>(-1)) return false;
  g_srv.modem_status = static_cast<char*>(at);
  g_srv.modem_status[0] = '0';
  return true;
}

// The end when the event loop returns by itself. Unlike shutdown_server() it comes back to its
// caller. Descriptors go to -1 and the segment pointer to null, the values that its own checks
// read as nothing to release.
void end_after_loop() {
  if (g_srv.mdmlink_fd >= 0) ::close(g_srv.mdmlink_fd);
  if (g_srv.lb_fd >= 0) ::close(g_srv.lb_fd);
  g_srv.mdmlink_fd = g_srv.lb_fd = -1;
  close_job_database();
  if (g_srv.modem_status != nullptr) shmdt(g_srv.modem_status);
  g_srv.modem_status = nullptr;
}

}  // namespace

// Runs the start-up steps in a fixed order, as later ones use what earlier ones set up. Some
// failed steps return 0 to the caller, while a stop request or a job store that does not start
// goes through shutdown_server(), which ends the process with status 1.
int msgcore_main(int, char**) {
  touch_init_address_book();
  platform::open_syslog("modem", 0, LOG_LOCAL0);
  install_server_signal_handlers();
  write_device_list(1);
  g_srv.modem_count = 1;
  if (!attach_modem_status_segment()) return 0;
  // Has to come before create_pid_table(), which empties the table: in a sandbox the earlier
  // mdmlink is found by the pid stored there.
  kill_earlier_mdmlink_and_time_client();
  if (!create_pid_table()) return 0;
  prepare_runtime_files();
  addrbook_load();
  install_trigger_hooks();
  if (shutdown_requested) shutdown_server();  // a long load must not delay a stop
  g_srv.international_dialing_limit = read_international_dialing_limit();
  // The second call is made when the first gave 0; shutdown_server() does not return, so the steps
  // below can count on both.
  if (init_sqlite() != 0 || init_hp_jobexist() != 0) shutdown_server();
  init_job_counters();
  handover_finish_stored_dispatches();
  if (!create_server_sockets()) return 0;
  std::fprintf(stderr,
               "debug: %s: %d: %s: sql_sockfd:%d, inboxsql_sockfd:%d, lb_handler_fd:%d, "
               "lb_fd:%d, gui_handler_fd:%d, readfd:%d\n",
               kSource, __LINE__, "main", g_srv.sql_sockfd, g_srv.inboxsql_sockfd,
               g_srv.lb_handler_fd, g_srv.lb_fd, g_srv.gui_handler_fd, g_srv.readfd);
  log_printf(3, "debug: %s: %d: %s: Spawn initial MDMLINK for modems", kSource, __LINE__, "main");
  if (!create_mdmlink_socket()) return 0;
  // mdmlink_monitor() and dialout_release() start no mdmlink while this is 0. The spawn below does
  // not look at it.
  g_srv.modem_enabled[0] = read_modem_enabled(0);
  if (shutdown_requested) shutdown_server();  // stopped during start-up: start no child
  spawn_mdmlink_for_modem(kModemDevice);
  handover_after_mdmlink_restart();
  schedule_time_sync();
  install_sigchld_handler();
  start_http_client_at_startup();
  start_waiting_on_select();
  end_after_loop();
  return 0;
}
