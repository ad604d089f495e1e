// The process-wide state of the modem process, in one object.
#pragma once

#include <signal.h>
#include <sys/un.h>
#include <time.h>

struct sendqueue_node;

struct MdmState {
  // Start-up and main loop.
  char global_ttySX[52] = "";    // serial device path, printed as tty[%s]
  int modem_index = 0;
  int ttyfd = -1;
  int commfd = -1;
  int server_sockfd = -1;
  int highest_fd = 0;
  volatile sig_atomic_t stats_requested = 0;  // raised by SIGUSR1
  time_t last_stats_time = 0;
  time_t last_sweep_time = 0;

  // Modem initialisation and events.
  int modem_enabled = 0;
  int pjb_sent = 0;
  int modem_initialised = 0;
  time_t disabled_since = 0;
  int cmt_enabled = 1;
  int pdu_mode_status_config = 0;
  int pdu_combine_send = 0;
  int modem_pdu_mode = 0;
  int configured_encoding = 0;
  int modem_encoding = 0;
  char sim_status[32] = "Disabled - No SIM";
  char* modem_status_segment = nullptr;       // key 99, one byte per modem
  const void* hp_jobexist = nullptr;          // key 12, read only

  // Server channel.
  struct sockaddr_un cliAddr_domain {};
  int intl_max_digits = 0;
  char signal_command[50] = "AT+CSQ";

  // Status and statistics.
  char sigVal[100] = "0";
  int smsCount = 0;
  int send_rate = 0;
  int recv_rate = 0;
  int sent_count = 0;
  int received_count = 0;
  int led_threshold[3] = {6, 14, 23};         // LEDs 7, 8, 9 lit above these

  // Stored-message reading.
  char cmti_queue[512] = "";
  int reading_location = 1;
  int cmgl_in_progress = 0;

  // Send queue.
  sendqueue_node* sendqueue_front = nullptr;
  sendqueue_node* sendqueue_rear = nullptr;
  int recipients_done = 0;
  int pdu_ref_counter = 4;
};

extern MdmState g_mdm;

// Writes the status byte of this modem ('0' or '1'); async-signal-safe.
void set_status_byte(char value);
