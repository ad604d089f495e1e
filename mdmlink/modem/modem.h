// The modem as the rest of the process sees it: its state (ready, format,
// character set, SIM status, storage), the reset and initialisation routines,
// the user init strings, the reaction to its indications, and its counters.
#pragma once

#include <time.h>

#include "mdmlink/channel/at_channel.h"
#include "mdmlink/modem/statistics.h"

class ServerLink;

class Modem {
 public:
  Modem(AtChannel& channel, ServerLink& server, int modem_index = 0);
  Modem(const Modem&) = delete;
  Modem& operator=(const Modem&) = delete;

  // ---- state ----------------------------------------------------------------
  int modem_index = 0;
  int modem_enabled = 0;           // "+WIND: 4" seen; cleared by "+WIND: 0" and "+WIND: 1"
  int pjb_sent = 0;                // the first "P_JB" went out
  int modem_initialised = 0;       // a reset sequence completed
  time_t disabled_since = 0;
  int pdu_mode_status_config = 0;  // configured format: 1 PDU, 0 text
  int pdu_combine_send = 0;
  int modem_pdu_mode = 0;          // format last applied to the modem
  int configured_encoding = 0;     // character set the user init strings want
  int modem_encoding = 0;          // character set last applied
  char sim_status[32] = "Disabled - No SIM";
  int reading_location = 1;        // storage read: 0 the SIM ("SM"), 1 the modem ("ME")
  char* modem_status_segment = nullptr;  // key 99, one byte per modem
  Statistics stats;

  AtChannel& channel() { return channel_; }

  // ---- reset and initialisation (modem_init.cpp) -----------------------------
  void resetmodem();                       // resetmodem2 with "AT+CFUN=0"
  void resetmodem2(const char* command);   // returns only after a successful init_modem
  int init_modem();                        // 1 every start-up command accepted, -1 otherwise
  int issue_init_commands();               // 0 every command accepted, -1 any failed
  void issue_modem_init_strings();
  void get_pdu_mode();
  int fix_baud_rate();
  int set_message_format(int format);      // always -1
  int set_modem_encoding(int encoding);    // 0, or -1 for a value above 4
  // Re-initialises a running modem once the exchange in progress is over
  // (queued on the channel; not again while one waits or runs).
  void request_reinitialisation();
  // request_reinitialisation, run now unless the channel is busy with one.
  void reinitialise();

  // ---- indications (modem_events.cpp) ----------------------------------------
  // A "+WIND:" line: 0 and 1 disable the modem, 4 enables it.
  void update_sim_status(const char* line);
  void check_allow_send_timeout();
  // The status byte of this modem ('0' or '1').
  void set_status_byte(char value);

  // ---- storage (storage.cpp) ---------------------------------------------------
  int set_reading_location(int location);  // 0 switched, -1 failed
  int check_store_location();              // 1 moved to the SIM, 0 nothing to do, -1 failed

  // The encoding an init-strings value ("AT+CSCS=...\n", newline included)
  // puts the modem into: 0, 1 or 2; -1 for any other text.
  static int initstring_encoding(const char* value);

 private:
  void register_handlers();
  bool poll_for_wind4();
  void disable_modem(const char* indication, const char* status);

  AtChannel& channel_;
  ServerLink& server_;
  int wind4_seen_ = 0;  // "+WIND: 4" lines so far
};
