/*
 * Releases what g_srv holds before the exit, clearing each pointer so that no later code uses it
 * again.
 */
#include "msgcore/server/shutdown.h"

#include <sys/shm.h>

#include <cstdlib>

#include "msgcore/core/state.h"
#include "msgcore/jobs/job_file.h"

void shutdown_server() {
  close_job_database();
  if (g_srv.modem_status != nullptr) {
    shmdt(g_srv.modem_status);
    g_srv.modem_status = nullptr;
  }
  std::free(g_srv.sql_cmd);
  g_srv.sql_cmd = nullptr;
  std::exit(1);
}
