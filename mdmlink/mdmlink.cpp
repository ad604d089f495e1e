// The modem process: start-up sequence, main loop and signal handlers.
#include "mdmlink/mdmlink.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <sys/shm.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/platform.h"
#include "common/signal_install.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/modem/modem_init.h"
#include "mdmlink/status/modem_status.h"
#include "mdmlink/receive/receive_cmt_sms.h"
#include "mdmlink/receive/receive_stored_sms.h"
#include "mdmlink/send/send_queue.h"
#include "mdmlink/channel/serial_channel.h"
#include "mdmlink/server/server_channel.h"

static constexpr const char* kSource = "mdmlink";

namespace {

constexpr const char* kPidFile = "/var/run/mdmlink_pid_file";
constexpr const char* kServerSocket = "/var/run/UNIXSOCKET";
constexpr const char* kReregisterFile = "/var/run/reregister_now";
constexpr key_t kStatusKey = 99;
constexpr key_t kJobFlagsKey = 12;
constexpr size_t kJobFlagsSize = 18;
constexpr size_t kDeviceMax = sizeof(MdmState::global_ttySX) - 1;  // 51
constexpr size_t kPidRecordNameMax = 15;
constexpr double kOpenRetryPause = 10;
constexpr time_t kSweepPeriod = 1200;
constexpr int kStatsPeriodMinutes = 2;

// The fatal handlers' lines, formatted at start-up.
char g_sig_term_line[160] = "mdmlink: sig_term: calling exit(0)\n";
char g_sig_segv_line[160] = "mdmlink: sig_segv: segment violation\n";

void on_sigusr1(int) { g_mdm.stats_requested = 1; }

// What both fatal handlers end with: only async-signal-safe calls.
[[noreturn]] void end_process() {
  set_status_byte('0');
  if (g_mdm.server_sockfd >= 0) ::close(g_mdm.server_sockfd);
  if (g_mdm.modem_status_segment != nullptr) ::shmdt(g_mdm.modem_status_segment);
  platform::emergency_line(g_sig_term_line);
  _exit(0);
}

// Opens the serial port or the command port, trying again at a steady pace
// while it cannot be opened: the main loop never waits on an invalid
// descriptor, and the process stays in place (a process that exited here
// would be started again at once by the server).
template <typename Open>
int open_until_ready(Open open, const char* what) {
  for (;;) {
    int fd = open();
    if (fd >= 0) return fd;
    MLOG_P(1, "Cannot open the %s. Trying again in %d seconds.\n", what,
           static_cast<int>(kOpenRetryPause));
    platform::sleep_for(kOpenRetryPause);
  }
}

char* attach_status_segment() {
  int id = ::shmget(platform::ipc_key(kStatusKey), 1, 0666);
  if (id < 0) return nullptr;
  void* at = ::shmat(id, nullptr, 0);
  return at == reinterpret_cast<void*>(-1) ? nullptr : static_cast<char*>(at);
}

// Refuses device paths that do not fit where they must go, rather than
// cutting them into the name of another device. 0 when the path is usable.
int check_device_path(const char* device, int last) {
  const size_t length = std::strlen(device);
  if (length > kDeviceMax) {
    MLOG_D(1, "ERROR! MDMLINK started with a device path longer than %d characters: argv[%d]!",
           static_cast<int>(kDeviceMax), last);
    return 1;
  }
  std::memcpy(g_mdm.global_ttySX, device, length + 1);
  livelog_set_device(g_mdm.global_ttySX);
  MLOG_D(1, "Starting MDMLINK on %s, argv[%d]: [%s]", g_mdm.global_ttySX, last, device);
  if (length < 4) {
    MLOG_D(1, "ERROR! MDMLINK started invalid global_ttySX: [%s]!", g_mdm.global_ttySX);
    return 1;
  }
  if (length > kPidRecordNameMax) {
    MLOG_D(1, "ERROR! MDMLINK device path longer than %d characters does not fit the pid record: [%s]!",
           static_cast<int>(kPidRecordNameMax), g_mdm.global_ttySX);
    return 1;
  }
  return 0;
}

void syslog_start_line(int last, const char* argument) {
  char line[256];
  std::snprintf(line, sizeof line, "debug: %s: %s: global_ttySX:[%s]  argv[%d]:[%s]", kSource,
                "main", g_mdm.global_ttySX, last, argument);
  platform::syslog_line(LOG_DEBUG, line);
}

void wait_for_input(fd_set* ready) {
  const double timeout = 1.0;
  const double start = platform::now();
  for (;;) {
    FD_ZERO(ready);
    FD_SET(g_mdm.ttyfd, ready);
    FD_SET(g_mdm.commfd, ready);
    double left = timeout - (platform::now() - start);
    int n = platform::clock().select_read(g_mdm.highest_fd + 1, ready, left > 0 ? left : 0);
    if (n >= 0) return;
    if (errno != EINTR) break;
    MLOG_D(5, "Select was interupted.");
  }
  // Any other failure counts as both descriptors being readable.
  FD_ZERO(ready);
  FD_SET(g_mdm.ttyfd, ready);
  FD_SET(g_mdm.commfd, ready);
}

void check_reregister_request() {
  char path[128];
  std::snprintf(path, sizeof path, "%s.%d", kReregisterFile, g_mdm.modem_index);
  if (platform::unlink(path) != 0) return;
  MLOG_D(3, "Re-register modem. Call reset modem.");
  resetmodem2(g_mdm.ttyfd, "AT+CFUN=1");
}

}  // namespace

bool sweep_due(time_t now, time_t last_sweep) { return now - last_sweep > kSweepPeriod; }

int stats_period_minutes(time_t now, time_t last) {
  time_t seconds = now - last;
  return seconds < 0 ? 0 : static_cast<int>(seconds / 60);
}

void write_pid_file(const char* device) {
  int fd = platform::open(kPidFile, O_RDWR);
  if (fd < 0) return;
  unsigned char record[20];
  std::memset(record, 0, sizeof record);
  std::strncpy(reinterpret_cast<char*>(record), device, kPidRecordNameMax);
  const uint16_t pid = static_cast<uint16_t>(getpid());
  const uint16_t dialout = 0;
  std::memcpy(record + 16, &pid, sizeof pid);
  std::memcpy(record + 18, &dialout, sizeof dialout);
  MLOG_D(4, "device name:[%s]", device);
  MLOG_D(4, "mdmlink pid:%d", static_cast<int>(getpid()));
  ssize_t ignored = ::pwrite(fd, record, sizeof record, 0);
  (void)ignored;
  ::close(fd);
}

int attach_sharedmemory() {
  int id = ::shmget(platform::ipc_key(kJobFlagsKey), kJobFlagsSize, 0);
  if (id < 0) return -1;
  void* at = ::shmat(id, nullptr, SHM_RDONLY);
  if (at == reinterpret_cast<void*>(-1)) return -2;
  g_mdm.hp_jobexist = at;
  return 0;
}

void sig_term(int) { end_process(); }

void sig_segv(int) {
  platform::emergency_line(g_sig_segv_line);
  end_process();
}

void install_signal_handlers() {
  std::snprintf(g_sig_term_line, sizeof g_sig_term_line, "%s: %d: %s: tty[%s]: calling exit(0)\n",
                kSource, __LINE__, "sig_term", g_mdm.global_ttySX);
  std::snprintf(g_sig_segv_line, sizeof g_sig_segv_line,
                "%s: %d: %s: tty[%s]: segment violation\n", kSource, __LINE__, "sig_segv",
                g_mdm.global_ttySX);
  // No restart: waits see the interruption and retry.
  install_signal_handler(SIGTERM, sig_term, 0);
  install_signal_handler(SIGSEGV, sig_segv, 0);
  install_signal_handler(SIGUSR1, on_sigusr1, 0);
}

void mdmlink_loop_turn() {
  check_reregister_request();
  fd_set ready;
  wait_for_input(&ready);
  if (FD_ISSET(g_mdm.ttyfd, &ready)) receive_new_sms();
  if (FD_ISSET(g_mdm.commfd, &ready)) msgcore_process_cmds();
  if (g_mdm.modem_pdu_mode != g_mdm.pdu_mode_status_config) issue_init_commands(g_mdm.ttyfd);
  sendqueue_send_next(g_mdm.ttyfd);
  if (g_mdm.pdu_mode_status_config == 0 && g_mdm.modem_encoding != g_mdm.configured_encoding) {
    set_modem_encoding(g_mdm.configured_encoding);
  }
  CMTI_process_queue();
  if (sweep_due(platform::now_s(), g_mdm.last_sweep_time)) {
    receive_new_sms();
    process_rec_unread();
    g_mdm.last_sweep_time = platform::now_s();
  }
  if (!g_mdm.modem_enabled) check_allow_send_timeout(g_mdm.ttyfd);
  const int minutes = stats_period_minutes(platform::now_s(), g_mdm.last_stats_time);
  if (minutes >= kStatsPeriodMinutes) {
    update_signal_strength(g_mdm.ttyfd);
    update_rates(minutes);
    g_mdm.sent_count = 0;
    g_mdm.received_count = 0;
    g_mdm.last_stats_time = platform::now_s();
  }
  if (g_mdm.stats_requested) {
    g_mdm.stats_requested = 0;
    write_stats_file();
  }
}

int mdmlink_main(int argc, char** argv) {
  if (argc < 2) {
    MLOG_D(1, "ERROR! MDMLINK started with no arguments!");
    return 1;
  }
  g_mdm.disabled_since = platform::now_s();
  const int last = argc - 1;
  if (check_device_path(argv[last], last) != 0) return 1;

  g_mdm.modem_index = 0;
  int shm = attach_sharedmemory();
  if (shm == -1) {
    MLOG_P(2, "calling exit(1) because shm_fd is -1\n");
    return 1;
  }
  if (shm == -2) {
    MLOG_P(2, "calling exit(0) because hp_jobexist is -1\n");
    return 0;
  }
  g_mdm.server_sockfd = start_unix_domain(kServerSocket);
  if (g_mdm.server_sockfd < 0) {
    MLOG_P(2, "Cannot open Unix Domain Socket\n");
    return 1;
  }

  platform::open_syslog("modem", 0, LOG_LOCAL0);
  read_stats_file(g_mdm.modem_index);
  read_international_dialing();
  install_signal_handlers();
  write_pid_file(g_mdm.global_ttySX);
  syslog_start_line(last, argv[last]);
  set_signal_thresholds();

  g_mdm.ttyfd = open_until_ready(getserialfd, "serial port");
  g_mdm.commfd = open_until_ready(msgcore_open_commfd, "command port");
  g_mdm.highest_fd = std::max(g_mdm.ttyfd, g_mdm.commfd);
  g_mdm.modem_status_segment = attach_status_segment();
  if (g_mdm.modem_status_segment == nullptr) return 0;

  MLOG_P(2, "Main startup. Calling resetmodem(ttyfd:%d)\n", g_mdm.ttyfd);
  resetmodem(g_mdm.ttyfd);
  update_signal_strength(g_mdm.ttyfd);
  g_mdm.last_stats_time = platform::now_s();
  g_mdm.last_sweep_time = platform::now_s();
  MLOG_P(4, "Send time setting sms.");
  send_time_setting_sms();
  MLOG_P(4, "Check unfinished_jobs file.");
  sendqueue_jobs_add_all_unfinished_jobs_file();
  if (g_mdm.modem_enabled && !g_mdm.pjb_sent) {
    request_pending_jobs();
    g_mdm.pjb_sent = 1;
  }
  MLOG_P(4, "Start main loop.");
  for (;;) mdmlink_loop_turn();
}
