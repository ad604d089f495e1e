// The server's one state object: everything the event loop and its handlers
// share. One thread owns it; signal handlers touch only the flags in signals.h.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

// Sizes of the appliance's tables (up to eight modems).
constexpr int kMaxModems = 8;
constexpr int kSqlBufferSize = 5300;

// Source values of message_processor.
constexpr int TRIGGER_FROM_GUI = 0;
constexpr int TRIGGER_FROM_MDMLINK = 1;

// What the last broadcast trigger did with its job (read after message_processor).
enum class BroadcastOutcome { none, sent_now, stored, no_recipients };

struct ServerState {
  uint8_t modem_count = 1;
  int32_t modem_enabled[kMaxModems] = {0};
  int32_t dispatch_busy = 1;
  int32_t monitor_http_client = 0;
  char filename_to_mdmlink[100] = {0};

  int32_t date_set_flag = 0;
  char received_date[10] = {0};
  char received_time[10] = {0};

  // Fields of the last status report of the http-client (read by the job-status writer).
  int32_t lb_report_mode = -1;
  uint32_t lb_report_ip = 0;
  int32_t lb_report_value = 0;
  int32_t lb_report_count = 0;

  std::string pending_outbox_record;  // logical path; empty: none

  // The send request being handled.
  int32_t api_flag = 0;               // 1 while it came from the API
  uint32_t current_job_id = 0;
  int32_t missing_recipient = 0;      // an API request named a contact or group that does not exist
  uint8_t current_modem_index = 0;
  char current_user[52] = "admin";    // recorded for jobs no person submitted
  std::string current_request_path;

  char* sql_cmd = nullptr;  // kSqlBufferSize bytes, allocated by init_sqlite

  int international_dialing_limit = 0;
  BroadcastOutcome broadcast_outcome = BroadcastOutcome::none;

  // Descriptors (-1: not open).
  int sql_sockfd = -1;
  int inboxsql_sockfd = -1;
  int lb_handler_fd = -1;
  int lb_fd = -1;
  int gui_handler_fd = -1;
  int readfd = -1;
  int mdmlink_fd = -1;

  char* modem_status = nullptr;     // attached key-99 segment
  uint16_t* hp_jobexist = nullptr;  // attached key-12 segment
};

extern ServerState g_srv;

// Device of modem 0, the only one this server runs.
constexpr const char* kModemDevice = "/dev/ttyS0";
