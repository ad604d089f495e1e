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
#include <memory>
#include <string>

#include "common/platform.h"
#include "common/signal_install.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/channel/serial_port.h"

static constexpr const char* kSource = "mdmlink";

namespace {

constexpr const char* kPidFile = "/var/run/mdmlink_pid_file";
constexpr const char* kServerSocket = "/var/run/UNIXSOCKET";
constexpr const char* kReregisterFile = "/var/run/reregister_now";
constexpr key_t kStatusKey = 99;
constexpr key_t kJobFlagsKey = 12;
constexpr size_t kJobFlagsSize = 18;
constexpr size_t kDeviceMax = sizeof(MdmProcess::global_ttySX) - 1;  // 51
constexpr size_t kPidRecordNameMax = 15;
constexpr double kOpenRetryPause = 10;
constexpr time_t kSweepPeriod = 1200;
constexpr int kStatsPeriodMinutes = 2;
constexpr const char* kMain = "main";  // the start-up and loop lines carry the program's name

// What the signal handlers may touch: set once the process has it, read only
// by the handlers (which must not reach into the process's objects).
struct HandlerContext {
  char* status_segment = nullptr;
  int modem_index = 0;
  int server_sockfd = -1;
  char term_line[160] = "mdmlink: sig_term: calling exit(0)\n";
  char segv_line[160] = "mdmlink: sig_segv: segment violation\n";
};
HandlerContext g_handler;
volatile sig_atomic_t g_stats_requested = 0;  // raised by SIGUSR1

// What both fatal handlers end with: only async-signal-safe calls.
[[noreturn]] void end_process() {
  if (g_handler.status_segment != nullptr) {
    g_handler.status_segment[g_handler.modem_index] = '0';
    ::shmdt(g_handler.status_segment);
  }
  if (g_handler.server_sockfd >= 0) ::close(g_handler.server_sockfd);
  platform::emergency_line(g_handler.term_line);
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
    NAMED_LOG_P(kMain, 1, "Cannot open the %s. Trying again in %d seconds.\n", what,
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

}  // namespace

MdmProcess::MdmProcess()
    : modem(channel, server, 0), reception(modem, server), queue(modem, server, dialing, reception),
      status(modem, reception) {}

// Refuses device paths that do not fit where they must go, rather than
// cutting them into the name of another device. 0 when the path is usable.
int MdmProcess::check_device_path(const char* device, int last) {
  const size_t length = std::strlen(device);
  if (length > kDeviceMax) {
    NAMED_LOG_D(kMain, 1, "ERROR! MDMLINK started with a device path longer than %d characters: argv[%d]!",
                static_cast<int>(kDeviceMax), last);
    return 1;
  }
  std::memcpy(global_ttySX, device, length + 1);
  mdm_set_log_device(global_ttySX);
  NAMED_LOG_D(kMain, 1, "Starting MDMLINK on %s, argv[%d]: [%s]", global_ttySX, last, device);
  if (length < 4) {
    NAMED_LOG_D(kMain, 1, "ERROR! MDMLINK started invalid global_ttySX: [%s]!", global_ttySX);
    return 1;
  }
  if (length > kPidRecordNameMax) {
    NAMED_LOG_D(kMain, 1, "ERROR! MDMLINK device path longer than %d characters does not fit the pid record: [%s]!",
                static_cast<int>(kPidRecordNameMax), global_ttySX);
    return 1;
  }
  return 0;
}

int MdmProcess::reopen_serial_port() {
  const int fd = open_until_ready([this] { return getserialfd(global_ttySX); }, "serial port");
  highest_fd = std::max(fd, commfd);
  return fd;
}

void MdmProcess::reset_if_port_reopened() {
  if (!channel.take_reopened()) return;
  NAMED_LOG_P(kMain, 2, "Serial port opened again. Calling resetmodem(ttyfd:%d)\n", channel.fd());
  modem.resetmodem();
}

void MdmProcess::wait_for_input(fd_set* ready) {
  const int ttyfd = channel.fd();
  const double timeout = 1.0;
  const double start = platform::now();
  for (;;) {
    FD_ZERO(ready);
    FD_SET(ttyfd, ready);
    FD_SET(commfd, ready);
    const double left = timeout - (platform::now() - start);
    const int n = platform::clock().select_read(highest_fd + 1, ready, left > 0 ? left : 0);
    if (n >= 0) return;
    if (errno != EINTR) break;
    NAMED_LOG_D(kMain, 5, "Select was interupted.");
  }
  // Any other failure counts as both descriptors being readable.
  FD_ZERO(ready);
  FD_SET(ttyfd, ready);
  FD_SET(commfd, ready);
}

void MdmProcess::check_reregister_request() {
  char path[128];
  std::snprintf(path, sizeof path, "%s.%d", kReregisterFile, modem_index);
  if (platform::unlink(path) != 0) return;
  NAMED_LOG_D(kMain, 3, "Re-register modem. Call reset modem.");
  modem.resetmodem2("AT+CFUN=1");
}

bool sweep_due(time_t now, time_t last_sweep) { return now - last_sweep > kSweepPeriod; }

int stats_period_minutes(time_t now, time_t last) {
  time_t seconds = now - last;
  return seconds < 0 ? 0 : static_cast<int>(seconds / 60);
}

bool take_stats_request() {
  if (!g_stats_requested) return false;
  g_stats_requested = 0;
  return true;
}

void MdmProcess::write_pid_file(const char* device) {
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

int MdmProcess::attach_sharedmemory() {
  int id = ::shmget(platform::ipc_key(kJobFlagsKey), kJobFlagsSize, 0);
  if (id < 0) return -1;
  void* at = ::shmat(id, nullptr, SHM_RDONLY);
  if (at == reinterpret_cast<void*>(-1)) return -2;
  return 0;  // its flags do not change what the modem process does
}

void sig_term(int) { end_process(); }

void sig_usr1(int) { g_stats_requested = 1; }

void sig_segv(int) {
  platform::emergency_line(g_handler.segv_line);
  end_process();
}

void MdmProcess::install_signal_handlers() {
  std::snprintf(g_handler.term_line, sizeof g_handler.term_line, "%s: %d: %s: tty[%s]: calling exit(0)\n", kSource,
                __LINE__, "sig_term", global_ttySX);
  std::snprintf(g_handler.segv_line, sizeof g_handler.segv_line, "%s: %d: %s: tty[%s]: segment violation\n", kSource,
                __LINE__, "sig_segv", global_ttySX);
  g_handler.modem_index = modem_index;
  g_handler.server_sockfd = server.fd();
  g_handler.status_segment = modem.modem_status_segment;
  // No restart: waits see the interruption and retry.
  install_signal_handler(SIGTERM, sig_term, 0);
  install_signal_handler(SIGSEGV, sig_segv, 0);
  install_signal_handler(SIGUSR1, sig_usr1, 0);
}

void MdmProcess::sweep_stored_messages() {
  reception.receive_new_sms();
  reception.process_rec_unread();
  last_sweep_time = platform::now_s();
}

void MdmProcess::mdmlink_loop_turn() {
  reset_if_port_reopened();
  check_reregister_request();
  fd_set ready;
  wait_for_input(&ready);
  if (FD_ISSET(channel.fd(), &ready)) reception.receive_new_sms();
  if (FD_ISSET(commfd, &ready)) msgcore_process_cmds();
  if (modem.modem_pdu_mode != modem.pdu_mode_status_config) modem.reinitialise();
  reset_if_port_reopened();  // a new modem may be behind the line since the turn began
  queue.sendqueue_send_next();
  if (modem.pdu_mode_status_config == 0 && modem.modem_encoding != modem.configured_encoding) {
    modem.set_modem_encoding(modem.configured_encoding);
  }
  reception.CMTI_process_queue();
  if (sweep_due(platform::now_s(), last_sweep_time)) sweep_stored_messages();
  if (!modem.modem_enabled) modem.check_allow_send_timeout();
  const int minutes = stats_period_minutes(platform::now_s(), last_stats_time);
  if (minutes >= kStatsPeriodMinutes) {
    status.update_signal_strength();
    status.update_rates(minutes);
    modem.stats.sent_count = 0;
    modem.stats.received_count = 0;
    last_stats_time = platform::now_s();
  }
  if (take_stats_request()) status.write_stats_file();
  channel.run_follow_ups();
  server.resend_unsent_reports();
}

int MdmProcess::run(int argc, char** argv) {
  if (argc < 2) {
    NAMED_LOG_D(kMain, 1, "ERROR! MDMLINK started with no arguments!");
    return 1;
  }
  modem.disabled_since = platform::now_s();
  const int last = argc - 1;
  if (check_device_path(argv[last], last) != 0) return 1;

  modem_index = 0;
  modem.modem_index = modem_index;
  const int shm = attach_sharedmemory();
  if (shm == -1) {
    NAMED_LOG_P(kMain, 2, "calling exit(1) because shm_fd is -1\n");
    return 1;
  }
  if (shm == -2) {
    NAMED_LOG_P(kMain, 2, "calling exit(0) because hp_jobexist is -1\n");
    return 0;
  }
  if (server.start_unix_domain(kServerSocket) < 0) {
    NAMED_LOG_P(kMain, 2, "Cannot open Unix Domain Socket\n");
    return 1;
  }

  platform::open_syslog("modem", 0, LOG_LOCAL0);
  // Reports an earlier run could not deliver go before anything new.
  server.resend_unsent_reports(true);
  status.read_stats_file(modem_index);
  dialing.read_international_dialing();
  install_signal_handlers();
  write_pid_file(global_ttySX);
  char line[256];
  std::snprintf(line, sizeof line, "debug: %s: %s: global_ttySX:[%s]  argv[%d]:[%s]", kSource, "main", global_ttySX,
                last, argv[last]);
  platform::syslog_line(LOG_DEBUG, line);
  status.set_signal_thresholds();

  channel.set_fd(open_until_ready([this] { return getserialfd(global_ttySX); }, "serial port"));
  commfd = open_until_ready(msgcore_open_commfd, "command port");
  highest_fd = std::max(channel.fd(), commfd);
  // A line that goes away (the device unplugged, its terminal gone) is opened
  // again the same way, rather than written to for ever.
  channel.set_reopen([this] { return reopen_serial_port(); });
  modem.modem_status_segment = attach_status_segment();
  if (modem.modem_status_segment == nullptr) return 0;
  g_handler.status_segment = modem.modem_status_segment;

  NAMED_LOG_P(kMain, 2, "Main startup. Calling resetmodem(ttyfd:%d)\n", channel.fd());
  modem.resetmodem();
  status.update_signal_strength();
  last_stats_time = platform::now_s();
  last_sweep_time = platform::now_s();
  NAMED_LOG_P(kMain, 4, "Send time setting sms.");
  send_time_setting_sms();
  NAMED_LOG_P(kMain, 4, "Check unfinished_jobs file.");
  queue.sendqueue_jobs_add_all_unfinished_jobs_file();
  if (modem.modem_enabled && !modem.pjb_sent) {
    server.request_pending_jobs();
    modem.pjb_sent = 1;
  }
  // A message stored while no modem process ran, or while the modem's new
  // message indications were still off after its reset, was never announced:
  // the first sweep comes now rather than 1200 seconds later (a process that is
  // restarted more often would never sweep at all).
  sweep_stored_messages();
  NAMED_LOG_P(kMain, 4, "Start main loop.");
  for (;;) mdmlink_loop_turn();
}

int mdmlink_main(int argc, char** argv) {
  auto process = std::make_unique<MdmProcess>();
  return process->run(argc, argv);
}
