// The simulated GSM modem: an AT command interpreter with message storage, a
// small network (messages to the SIM's own number come back) and fault
// injection. Bytes in from the line, bytes out through a writer; times from the
// platform clock, so SMSGW_TIME_SCALE applies to its own delays.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/gsmsim/sms_codec.h"

namespace gsmsim {

struct Options {
  std::string own_number = "+15550000001";
  std::string sca = "+15550009999";
  std::string ipr = "115200";        // answer of AT+IPR? ("0": automatic speed)
  std::string ready_wind = "4";      // indication after a reset: "4", "0", "1" or "none"
  double wind_delay = 1.0;           // logical seconds from reset to the indication
  double send_delay = 0.2;           // from Ctrl-Z to "+CMGS:"
  double loop_delay = 1.0;           // from a send to the own number to its arrival
  double redeliver_after = 0;        // unacknowledged "+CMT:" again after this; 0: never by itself
  std::string loop_how = "deliver";  // how looped-back messages arrive (see inject)
  int rssi = 17, ber = 99;
  std::vector<std::string> signal_commands = {"AT+CSQ"};
  size_t sm_capacity = 30, me_capacity = 50;
  std::string cpms[3] = {"SM", "SM", "SM"};
  bool text_8bit_hex = true;         // 8-bit data in text mode shown as hexadecimal
  // Character set at power-on and after every AT+CFUN (the stored setting):
  // the appliance's modem keeps PCCP437, which the modem process relies on.
  std::string cscs = "PCCP437";
  bool sim_present = true;
};

// One received message as the network hands it over.
struct Incoming {
  Deliver d;
  std::string status = "REC UNREAD";
  int id = 0;
};

struct SentRecord {
  int mr = 0;
  double time = 0;
  std::string mode;  // "text" or "pdu"
  std::string da;
  int toda = 0, fo = 0, pid = 0, dcs = 0;
  std::string alphabet;  // "7bit", "8bit", "ucs2"
  Concat concat;
  std::string udh_hex, data_hex, text, pdu;
};

struct Exchange {
  double time;
  char dir;  // '<' from the terminal, '>' to it, '#' a note
  std::string text;
};

class Modem {
 public:
  using Writer = std::function<void(const std::string&)>;
  Modem(Options options, Writer writer);

  void on_input(const char* data, size_t n);
  // Runs what is due; returns the logical time of the next timer (or -1).
  double run_timers();
  // One control request; the reply ends with a line ".".
  std::string control(const std::string& line);

  const std::vector<SentRecord>& sent() const { return sent_; }
  // What the "vanish" request does to the line: it goes away and comes back
  // on a new terminal after the given logical seconds.
  void on_vanish(std::function<void(double)> vanish) { vanish_ = std::move(vanish); }

 private:
  struct Fault {
    std::string kind;    // busy, cms, cme, error, silent, noprompt, garbage
    int code = 0;
    int count = 1;
    std::string prefix;  // upper case; "" for any command
  };
  struct Pending {
    Incoming msg;
    double emitted;
  };
  enum class State { kCommand, kBody };

  // Line handling.
  void command_line(const std::string& line);
  void dispatch(const std::string& line, const std::string& up);
  void body_byte(char c);
  void finish_body(bool send);
  void out(const std::string& s);
  void final_code(const std::string& code) { out("\r\n" + code + "\r\n"); }
  void info(const std::vector<std::string>& lines, const std::string& code = "OK");
  void unsolicited(const std::string& line) { out("\r\n" + line + "\r\n"); }
  void note(const std::string& text);
  bool take_fault(const std::string& up, Fault* f);
  void answer_fault(const Fault& f);
  void at(double delay, std::function<void()> fn);

  // Commands.
  void cmd_cfun(const std::string& arg);
  void restart();
  void power_cycle();
  void cmd_wind(const std::string& arg);
  void cmd_cpms(const std::string& arg);
  void cmd_cscs(const std::string& arg);
  void cmd_csmp(const std::string& arg);
  void cmd_cmgs(const std::string& arg);
  void cmd_cmgr(const std::string& arg);
  void cmd_cmgl(const std::string& arg);
  void cmd_cmgd(const std::string& arg);
  void cmd_cnma();
  void reset_indication();
  void send_text_body(const std::string& body);
  void send_pdu_body(const std::string& body);
  void complete_send(const Submit& s, const std::string& mode, const std::string& pdu);

  // Messages.
  std::vector<Incoming>& storage(const std::string& name);
  size_t capacity(const std::string& name) const;
  void deliver(Incoming msg, const std::string& how);
  void emit_cmt(const Incoming& m);
  int store(const Incoming& m, const std::string& mem);
  std::string te_data(const Deliver& d, int* length) const;
  std::string text_header(const Incoming& m, bool with_status) const;
  std::string pdu_of(const Deliver& d, int* len) const;
  void redeliver_now();
  void check_redelivery();
  int stat_number(const std::string& status) const;

  // Control requests (control.cpp).
  std::string ctl_inject(const std::vector<std::string>& words, const std::string& rest);
  std::string ctl_inject_pdu(const std::vector<std::string>& words);
  std::string ctl_fault(const std::vector<std::string>& words);
  std::string ctl_sent() const;
  std::string ctl_log(const std::vector<std::string>& words) const;
  std::string ctl_commands() const;
  std::string ctl_storage(const std::vector<std::string>& words) const;
  std::string ctl_set(const std::vector<std::string>& words);
  std::string ctl_state() const;

  Options opt_;
  Writer writer_;
  std::function<void(double)> vanish_;
  State state_ = State::kCommand;
  std::string line_;
  std::string body_;
  bool body_started_ = false;
  bool body_pdu_ = false;
  int body_len_ = 0;
  std::string body_da_;
  int body_toda_ = 129;

  bool echo_ = true;
  bool muted_ = false;
  int wind_mask_ = 0;
  bool reset_pending_ = true;
  int reset_generation_ = 0;  // a reset cancels an indication still to come
  int cmgf_ = 0;
  int csdh_ = 0;
  int cnmi_mt_ = 0;
  int csms_ = 0;
  std::string cscs_ = "GSM";
  int csmp_[4] = {17, 167, 0, 0};
  int mr_ = 0;
  int next_id_ = 1;

  std::vector<Incoming> sm_, me_;
  std::deque<Pending> pending_;
  std::vector<SentRecord> sent_;
  std::vector<Exchange> log_;
  std::vector<std::string> commands_;
  std::vector<Fault> faults_;
  std::multimap<double, std::function<void()>> timers_;
};

std::string escape(const std::string& s);
std::string unescape(const std::string& s);
std::string upper(std::string s);
std::string now_scts();

}  // namespace gsmsim
