// Child process supervision: the device list, the modem enable setting, the
// pid table shared with mdmlink, the two monitors, the start of mdmlink and of
// the http-client, and the dial-out request and release.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

constexpr const char* MDMLINK_PID_FILE = "/var/run/mdmlink_pid_file";
constexpr const char* kWirelessModems = "/var/run/wirelessmodems";
constexpr const char* kHttpClientPidFile = "/var/run/httpclient_pid";
constexpr const char* kHttpClientProgram = "/bin/http-client";
constexpr const char* kMdmlinkProgram = "/bin/mdmlink";
constexpr int kPidTableSize = 152;
constexpr int kPidRecordSize = 20;
constexpr size_t kMaxDeviceName = 15;

// One 20-byte record of the pid table, as stored.
struct PidRecord {
  char device[16] = {0};
  uint16_t pid = 0;
  uint16_t dialout = 0;
};
static_assert(sizeof(PidRecord) == kPidRecordSize, "pid record is 20 bytes");

// Reads the record at offset 0; false when the table cannot be opened or read.
bool read_pid_record(PidRecord* record);

// Start-up step 4: removes and rewrites /var/run/wirelessmodems.
void write_device_list(int modem_count);
// Start-up step 7: the pid table afresh, 152 zero bytes; false when it cannot be made.
bool create_pid_table();
// 1 when /var/config/mdm<index>_initstrings has status=enable, else 0.
int read_modem_enabled(int index);

pid_t spawn_mdmlink_for_modem(const char* dev_name);
// Starts mdmlink again when it is gone (before_respawn runs first).
void mdmlink_monitor(void (*before_respawn)() = nullptr);
void httpclient_monitor();
// Start-up step 20.
void start_http_client_at_startup();

// Outcome of a dial-out command.
enum class DialoutResult {
  done,          // reply with an empty datagram
  refused,       // reply with "ERROR:" and the reason
};

// The device name of a "DialoutRequest <dev>" / "DialoutRelease <dev>" command,
// checked: empty reason when usable, else why it is refused.
std::string dialout_device_name(const char* command, std::string* reason);
DialoutResult dialout_request(const char* command, std::string* reason);
DialoutResult dialout_release(const char* command, std::string* reason);
