/*
 * Answers AT command bytes the way a GSM modem would and keeps the state that such a modem holds.
 * Input bytes gather into a line that is logged, checked against the injected faults and
 * dispatched; an accepted AT+CMGS switches the same byte stream to collecting a message body until
 * Ctrl-Z or Escape. Replies are logged and written through one output path, while delayed work
 * waits in a timer map that runs only when the owner calls run_timers(). A finished send is
 * recorded, and one addressed to the modem's own number is scheduled to come back as a received
 * message. Received messages either wait in a queue for AT+CNMA or take a numbered storage slot,
 * where an id of 0 means free.
 */
#include "tools/gsmsim/modem.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "common/platform.h"
#include "tools/gsmsim/charsets.h"
#include "tools/common/escape.h"

namespace gsmsim {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string escape(const std::string& s) { return tools::escape(s); }

// Turns backslash sequences into bytes: \r, \n and \xHH are converted, and any other escaped
// character stands for itself, so a doubled backslash gives one.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept as it is, which also
    // keeps the read of the next character within the string.
    if (s[i] != '\\' || i + 1 == s.size()) { out.push_back(s[i]); continue; }
    char n = s[++i];
    if (n == 'r') out.push_back('\r');
    else if (n == 'n') out.push_back('\n');
    else if (n == 'x' && i + 2 < s.size()) {
      // Here i is on the x, so the two digits are at i + 1 and i + 2. For \x41 this pushes the
      // byte 0x41, and i then moves past both digits.
      out.push_back(static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16)));
      i += 2;
    } else out.push_back(n);
  }
  return out;
}

namespace {

// Drops trailing spaces first, so that a closing quote followed by blanks is still recognised.
// Quotes go only as a pair; a lone one stays in the text.
std::string strip_quotes(std::string s) {
  while (!s.empty() && (s.back() == ' ')) s.pop_back();
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// Splits at commas outside quotes and strips each piece. Empty fields are kept, so positions stay
// meaningful: 17,,0 gives three fields with an empty second one. Even an empty string gives one
// empty field, so the result has at least one element.
std::vector<std::string> split_args(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (char c : s) {
    // The quote only toggles the state here and stays in cur; strip_quotes() removes the pair once
    // the field is complete.
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) { out.push_back(strip_quotes(cur)); cur.clear(); continue; }
    cur.push_back(c);
  }
  out.push_back(strip_quotes(cur));
  return out;
}

// Accepts unsigned decimal digits only. An empty string, a sign or a space fails, so callers need
// no separate check for negative numbers.
bool is_int(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string digits_of(const std::string& n) {
  std::string d;
  for (char c : n)
    if (std::isdigit(static_cast<unsigned char>(c))) d.push_back(c);
  return d;
}

const char* alphabet_name(Alphabet a) {
  return a == Alphabet::kGsm7 ? "7bit" : a == Alphabet::kEightBit ? "8bit" : "ucs2";
}

}  // namespace

// The service-centre time stamp of a message arriving now (wall clock, UTC).
std::string now_scts() {
  struct timeval tv;
  platform::clock().wall_time(&tv);
  time_t t = tv.tv_sec;
  struct tm tmv;
  gmtime_r(&t, &tmv);
  char ts[32];
  // The zone is the fixed text +00 because gmtime_r() has already broken the time down in UTC. The
  // result is 20 characters long, which fits the buffer with its terminator.
  std::strftime(ts, sizeof ts, "%y/%m/%d,%H:%M:%S+00", &tmv);
  return ts;
}

// Both storages get all their slots up front, each with id 0 and therefore free. Messages are
// later written into slots rather than appended, so the vector size is the capacity and a message
// keeps its index until it is deleted.
Modem::Modem(Options options, Writer writer) : opt_(std::move(options)), writer_(std::move(writer)) {
  sm_.resize(opt_.sm_capacity);
  me_.resize(opt_.me_capacity);
  cscs_ = opt_.cscs;
}

void Modem::note(const std::string& text) { log_.push_back({platform::now(), '#', text}); }

// While muted, output is neither written nor logged, so the log shows only what was really handed
// to the writer. Notes go straight to log_ and are still recorded.
void Modem::out(const std::string& s) {
  if (muted_) return;
  log_.push_back({platform::now(), '>', s});
  writer_(s);
}

// Frames each line and then the result code with CR LF on both sides. One line "+CMGF: 0" is sent
// as CR LF +CMGF: 0 CR LF, followed by CR LF OK CR LF, in a single write.
void Modem::info(const std::vector<std::string>& lines, const std::string& code) {
  std::string s;
  for (const std::string& l : lines) s += "\r\n" + l + "\r\n";
  s += "\r\n" + code + "\r\n";
  out(s);
}

// The map is keyed by absolute due time, and equal times keep their insertion order. The callback
// runs from run_timers(), never from here, even with a delay of 0.
void Modem::at(double delay, std::function<void()> fn) {
  timers_.emplace(platform::now() + delay, std::move(fn));
}

double Modem::run_timers() {
  check_redelivery();
  double now = platform::now();
  while (!timers_.empty() && timers_.begin()->first <= now) {
    // The callback is copied and its entry erased before the call, because it may add timers
    // itself; erasing begin() afterwards could then remove a different, newer entry.
    auto fn = timers_.begin()->second;
    timers_.erase(timers_.begin());
    fn();
  }
  double next = timers_.empty() ? -1 : timers_.begin()->first;
  // The unacknowledged message at the front has no timer of its own, so its deadline is merged
  // into the result. With a timer at 12 and a redelivery due at 10, the caller is told 10; without
  // this it would wake too late.
  if (opt_.redeliver_after > 0 && !pending_.empty()) {
    double due = pending_.front().emitted + opt_.redeliver_after;
    if (next < 0 || due < next) next = due;
  }
  return next;
}

// ---- the line ----------------------------------------------------------

void Modem::on_input(const char* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char c = data[i];
    // The state is tested for every byte, not once per call, since one chunk may hold the end of
    // an AT+CMGS line and the start of its body.
    if (state_ == State::kBody) {
      body_byte(c);
      continue;
    }
    if (echo_ && !muted_) writer_(std::string(1, c));
    if (c == '\r') {
      std::string line;
      // The line is moved out before it is interpreted, so line_ is already empty when the next
      // byte arrives. Empty lines are dropped without an entry in the log.
      line.swap(line_);
      if (!line.empty()) command_line(line);
    } else if (c == '\n') {
      // a line feed after the carriage return carries nothing
    } else if (c == 0x1B || c == 0x1A) {
      line_.clear();
    } else if (line_.size() < 4096) {
      line_.push_back(c);
    }
  }
}

// Logs the line, then lets a matching fault answer in place of the interpreter, and otherwise
// dispatches it. The line is recorded even while muted, so the terminal's attempts remain visible
// although nothing answers them.
void Modem::command_line(const std::string& line) {
  log_.push_back({platform::now(), '<', line});
  commands_.push_back(line);
  if (muted_) return;
  std::string up = upper(line);
  if (up.size() < 2 || up.compare(0, 2, "AT") != 0) return;  // not a command: ignored
  Fault f;
  // Every fault except the one for AT+CMGS is answered at once. For AT+CMGS only noprompt acts on
  // the command line itself; the other kinds must wait until the body has been typed, as the
  // prompt still has to appear.
  if (take_fault(up, &f) && !(up.compare(0, 7, "AT+CMGS") == 0 && f.kind != "noprompt")) {
    answer_fault(f);
    return;
  }
  // No prompt is sent and state_ stays kCommand, so whatever the terminal types next is read as
  // command input and not as a message body.
  if (up.compare(0, 7, "AT+CMGS") == 0 && f.kind == "noprompt") return;
  if (!f.kind.empty()) {
    // AT+CMGS: the fault replaces the final answer, which the body looks up by
    // the bare command, whatever number the fault was given for.
    f.prefix = "AT+CMGS";
    // Put at the front so that finish_body() finds this fault before any other that would also
    // match AT+CMGS.
    faults_.insert(faults_.begin(), f);
  }
  dispatch(line, up);
}

// Takes the first fault whose prefix starts the upper-case command; an empty prefix matches any
// command. The list order therefore decides between overlapping faults.
bool Modem::take_fault(const std::string& up, Fault* f) {
  for (size_t i = 0; i < faults_.size(); ++i) {
    Fault& x = faults_[i];
    if (!x.prefix.empty() && up.compare(0, x.prefix.size(), x.prefix) != 0) continue;
    *f = x;
    // The caller gets a copy good for a single use, while the stored entry counts down. A fault
    // with count 3 is handed out three times and removed on the third; were the count copied too,
    // putting it back for AT+CMGS would multiply it.
    f->count = 1;
    if (--x.count <= 0) faults_.erase(faults_.begin() + i);
    // Reads the kind from the copy, since x no longer refers to this fault once the entry has been
    // erased.
    note("fault " + f->kind + " for " + up);
    return true;
  }
  return false;
}

void Modem::answer_fault(const Fault& f) {
  if (f.kind == "busy") final_code("+CME ERROR: 515");
  else if (f.kind == "cms") final_code("+CMS ERROR: " + std::to_string(f.code));
  else if (f.kind == "cme") final_code("+CME ERROR: " + std::to_string(f.code));
  else if (f.kind == "error") final_code("ERROR");
  else if (f.kind == "garbage") out("\r\n#?%GARBLED\r\n");
  // silent, noprompt: nothing at all
}

// Command names are matched on the upper-case form, but arguments are cut from the original line,
// so their case survives. Handlers that need a fixed case convert it themselves.
void Modem::dispatch(const std::string& line, const std::string& up) {
  std::string cmd = up.substr(2);
  std::string arg;
  size_t eq = line.find('=');
  if (eq != std::string::npos) arg = line.substr(eq + 1);
  auto is = [&](const char* name) { return cmd == name; };
  // Compares the name together with the equals sign, so the query forms ending in ? do not match.
  // The test form =? does match and must be checked earlier where it has its own answer, as for
  // +IPR.
  auto set_of = [&](const char* name) {
    std::string n(name);
    return cmd.compare(0, n.size() + 1, n + "=") == 0;
  };
  // The signal commands are configurable and come before all built-in ones. The reply tag starts
  // at the plus sign, so AT+CSQ answers "+CSQ: 17,99" with the default options; a name without a
  // plus only loses its AT.
  for (const std::string& sc : opt_.signal_commands) {
    if (up == upper(sc)) {
      size_t plus = sc.find('+');
      std::string tag = plus == std::string::npos ? sc.substr(2) : sc.substr(plus);
      info({upper(tag) + ": " + std::to_string(opt_.rssi) + "," + std::to_string(opt_.ber)});
      return;
    }
  }
  // Without a SIM every command starting with +CMG is refused, including the plain format setting
  // +CMGF, and so is +CPMS. The check has to stand before those commands are matched below.
  bool needs_sim = cmd.compare(0, 4, "+CMG") == 0 || cmd.compare(0, 5, "+CPMS") == 0;
  if (needs_sim && !opt_.sim_present) return final_code("+CMS ERROR: 310");

  if (cmd.empty() || is("Z") || is("&W") || is("&F") || is("V1") || is("Q0")) return final_code("OK");
  if (is("E0") || is("E1") || is("E")) {
    // A bare E counts as E0. The characters of this command have already been echoed under the old
    // setting.
    echo_ = cmd == "E1";
    return final_code("OK");
  }
  if (is("I") || is("+CGMI") || is("+GMI")) return info({"GSM modem simulator"});
  if (is("+CGMM") || is("+GMM")) return info({"SIM-1"});
  if (is("+CGMR") || is("+GMR")) return info({"1.0"});
  if (is("+CGSN") || is("+GSN")) return info({"350000000000001"});
  if (set_of("+WIND")) return cmd_wind(arg);
  if (is("+WIND?")) return info({"+WIND: " + std::to_string(wind_mask_)});
  if (set_of("+CMEE") || set_of("+WUSS")) return final_code("OK");
  if (is("+CMEE?")) return info({"+CMEE: 1"});
  if (is("+IPR?")) return info({"+IPR: " + opt_.ipr});
  if (is("+IPR=?")) return info({"+IPR: (0,2400,4800,9600,19200,38400,57600,115200),()"});
  if (set_of("+IPR")) {
    if (!is_int(arg)) return final_code("+CME ERROR: 3");
    opt_.ipr = arg;
    return final_code("OK");
  }
  if (is("+CMGF?")) return info({"+CMGF: " + std::to_string(cmgf_)});
  if (set_of("+CMGF")) {
    if (arg != "0" && arg != "1") return final_code("+CMS ERROR: 302");
    cmgf_ = std::atoi(arg.c_str());
    return final_code("OK");
  }
  if (is("+CSDH?")) return info({"+CSDH: " + std::to_string(csdh_)});
  if (set_of("+CSDH")) {
    csdh_ = std::atoi(arg.c_str()) ? 1 : 0;
    return final_code("OK");
  }
  if (set_of("+CSMS")) {
    csms_ = std::atoi(arg.c_str());
    return info({"+CSMS: 1,1,1"});
  }
  if (is("+CSMS?")) return info({"+CSMS: " + std::to_string(csms_) + ",1,1,1"});
  if (set_of("+CNMI")) {
    std::vector<std::string> a = split_args(arg);
    // Only the second field is kept: 2 shows a message directly, 1 stores and announces it, and
    // any other value stores it silently. AT+CNMI=2,1 thus gives 1, and leaving the field out
    // resets it to 0.
    cnmi_mt_ = a.size() > 1 ? std::atoi(a[1].c_str()) : 0;
    return final_code("OK");
  }
  if (is("+CNMI?")) return info({"+CNMI: 2," + std::to_string(cnmi_mt_) + ",0,0,0"});
  if (set_of("+CFUN")) return cmd_cfun(arg);
  if (is("+CFUN?")) return info({"+CFUN: 1"});
  if (is("+CPIN?")) {
    if (!opt_.sim_present) return final_code("+CME ERROR: 10");
    return info({"+CPIN: READY"});
  }
  if (is("+CREG?")) return info({opt_.sim_present ? "+CREG: 0,1" : "+CREG: 0,0"});
  if (is("+COPS?")) return info({"+COPS: 0,0,\"SIMNET\""});
  if (is("+CSCA?")) return info({"+CSCA: \"" + opt_.sca + "\"," + std::to_string(address_type_of(opt_.sca))});
  // The 7 skips "AT+CPMS", which leaves the handler with an empty string, "?", "=?" or "=" and the
  // arguments. +CSCS and +CSMP have names of the same length and work alike.
  if (cmd.compare(0, 5, "+CPMS") == 0) return cmd_cpms(cmd.size() > 5 ? line.substr(7) : "");
  if (cmd.compare(0, 5, "+CSCS") == 0) return cmd_cscs(cmd.size() > 5 ? line.substr(7) : "");
  if (cmd.compare(0, 5, "+CSMP") == 0) return cmd_csmp(cmd.size() > 5 ? line.substr(7) : "");
  if (set_of("+CMGS")) return cmd_cmgs(arg);
  if (is("+CNMA") || set_of("+CNMA")) return cmd_cnma();
  if (set_of("+CMGR")) return cmd_cmgr(arg);
  if (is("+CMGL") || set_of("+CMGL")) return cmd_cmgl(arg);
  if (set_of("+CMGD")) return cmd_cmgd(arg);
  final_code("ERROR");
}

// ---- reset and indications ---------------------------------------------

void Modem::reset_indication() {
  reset_pending_ = false;
  std::string wind = opt_.sim_present ? opt_.ready_wind : "0";
  if (wind == "none") return;
  // The callback keeps the generation it was scheduled under. If it was scheduled in generation 3
  // and another restart makes it 4 before the delay is over, the indication is dropped, and the
  // new reset sends its own.
  int generation = reset_generation_;
  at(opt_.wind_delay, [this, wind, generation] {
    if (generation == reset_generation_ && wind_mask_ != 0) unsolicited("+WIND: " + wind);
  });
}

// Every AT+CFUN restarts the modem: echo comes back on, the indication mask
// is lost, and the ready indication follows once AT+WIND enables it again.
void Modem::cmd_cfun(const std::string& arg) {
  if (!is_int(arg)) return final_code("+CME ERROR: 3");
  // The answer goes out before the restart, so it still belongs to the state the command was given
  // in.
  final_code("OK");
  note("reset by AT+CFUN=" + arg);
  restart();
}

// Leaves storage, queued messages and the message format alone. The indication is only marked as
// pending here; cmd_wind() starts it, because the mask has just been cleared.
void Modem::restart() {
  ++reset_generation_;
  echo_ = true;
  cscs_ = opt_.cscs;
  wind_mask_ = 0;
  reset_pending_ = true;
}

// The appliance's serial driver can reset the modem from outside, whatever
// state it is in: a message body that was being typed is abandoned.
void Modem::power_cycle() {
  if (state_ == State::kBody) note("message body abandoned by the power cycle");
  state_ = State::kCommand;
  body_.clear();
  note("power cycle");
  restart();
}

void Modem::cmd_wind(const std::string& arg) {
  if (!is_int(arg)) return final_code("+CME ERROR: 3");
  wind_mask_ = std::atoi(arg.c_str());
  final_code("OK");
  // reset_pending_ makes this happen once per reset: a second AT+WIND with a nonzero mask does not
  // bring the indication again. The flag starts out true, so the first AT+WIND after construction
  // counts as following a reset.
  if (wind_mask_ != 0 && reset_pending_) reset_indication();
}

// ---- storage -----------------------------------------------------------

std::vector<Incoming>& Modem::storage(const std::string& name) { return name == "ME" ? me_ : sm_; }

size_t Modem::capacity(const std::string& name) const { return name == "ME" ? me_.size() : sm_.size(); }

// Reading, listing and deleting use the first of the three memories, and arriving messages go to
// the third, so the two can differ.
void Modem::cmd_cpms(const std::string& arg) {
  auto used = [this](const std::string& m) {
    size_t n = 0;
    for (const Incoming& i : storage(m))
      if (i.id) ++n;
    return std::to_string(n) + "," + std::to_string(capacity(m));
  };
  if (arg == "?") {
    std::string s = "+CPMS: ";
    for (int i = 0; i < 3; ++i) s += (i ? ",\"" : "\"") + opt_.cpms[i] + "\"," + used(opt_.cpms[i]);
    return info({s});
  }
  if (arg == "=?") return info({"+CPMS: (\"SM\",\"ME\"),(\"SM\",\"ME\"),(\"SM\",\"ME\")"});
  if (arg.empty() || arg[0] != '=') return final_code("ERROR");
  std::vector<std::string> a = split_args(arg.substr(1));
  if (a.empty() || a.size() > 3) return final_code("+CMS ERROR: 302");
  // All names are checked before any is stored, so a refused command changes nothing. Memories
  // that are left out keep their setting: one argument changes only the first.
  for (std::string& m : a) {
    m = upper(m);
    if (m != "SM" && m != "ME") return final_code("+CMS ERROR: 302");
  }
  for (size_t i = 0; i < a.size(); ++i) opt_.cpms[i] = a[i];
  info({"+CPMS: " + used(opt_.cpms[0]) + "," + used(opt_.cpms[1]) + "," + used(opt_.cpms[2])});
}

void Modem::cmd_cscs(const std::string& arg) {
  if (arg == "?") return info({"+CSCS: \"" + cscs_ + "\""});
  if (arg == "=?") return info({"+CSCS: (\"GSM\",\"PCCP437\",\"HEX\",\"IRA\",\"8859-1\",\"UCS2\")"});
  if (arg.empty() || arg[0] != '=') return final_code("ERROR");
  std::string set = upper(strip_quotes(arg.substr(1)));
  if (set != "GSM" && set != "PCCP437" && set != "HEX" && set != "IRA" && set != "8859-1" && set != "UCS2")
    return final_code("+CME ERROR: 4");
  cscs_ = set;
  final_code("OK");
}

void Modem::cmd_csmp(const std::string& arg) {
  if (arg == "?") {
    return info({"+CSMP: " + std::to_string(csmp_[0]) + "," + std::to_string(csmp_[1]) + "," +
                 std::to_string(csmp_[2]) + "," + std::to_string(csmp_[3])});
  }
  if (arg.empty() || arg[0] != '=') return final_code("ERROR");
  std::vector<std::string> a = split_args(arg.substr(1));
  if (a.size() > 4) return final_code("+CMS ERROR: 302");
  for (size_t i = 0; i < a.size(); ++i) {
    // An empty field keeps its old value. From the initial 17,167,0,0, AT+CSMP=17,,0,8 gives
    // 17,167,0,8.
    if (a[i].empty()) continue;
    if (!is_int(a[i]) || std::atoi(a[i].c_str()) > 255) return final_code("+CMS ERROR: 302");
    csmp_[i] = std::atoi(a[i].c_str());
  }
  final_code("OK");
}

// The numbers are the PDU mode form of the status texts and must match the order of the names
// table in cmd_cmgl().
int Modem::stat_number(const std::string& status) const {
  if (status == "REC UNREAD") return 0;
  if (status == "REC READ") return 1;
  if (status == "STO UNSENT") return 2;
  return 3;
}

std::string Modem::pdu_of(const Deliver& d, int* len) const { return to_hex(encode_deliver(d, len)); }

// The data of a received message as the terminal's character set shows it.
std::string Modem::te_data(const Deliver& d, int* length) const {
  Alphabet a = alphabet_of(d.dcs);
  if (d.has_udh) {  // with a header the whole user data goes as hexadecimal text, length in octets
    size_t hdr = d.udh.size() + 1;
    Bytes ud;
    ud.reserve(hdr + d.septets.size() + 1);
    ud.push_back(static_cast<uint8_t>(d.udh.size()));
    ud.insert(ud.end(), d.udh.begin(), d.udh.end());
    if (a == Alphabet::kGsm7) {
      // Padding bits bring the text to a septet boundary after the header. A header of 6 octets is
      // 48 bits, which rounds up to 49, so one fill bit is needed; 7 octets are 56 bits and need
      // none.
      int fill = static_cast<int>(((hdr * 8 + 6) / 7) * 7 - hdr * 8);
      Bytes p = pack_septets(d.septets, fill);
      ud.insert(ud.end(), p.begin(), p.end());
    } else {
      ud.insert(ud.end(), d.payload.begin(), d.payload.end());
    }
    *length = static_cast<int>(ud.size());
    return to_hex(ud);
  }
  if (a == Alphabet::kUcs2) {
    *length = static_cast<int>(d.payload.size() / 2);
    return to_hex(d.payload);
  }
  if (a == Alphabet::kEightBit) {
    *length = static_cast<int>(d.payload.size());
    if (opt_.text_8bit_hex || cscs_ == "HEX") return to_hex(d.payload);
    return std::string(d.payload.begin(), d.payload.end());
  }
  *length = static_cast<int>(d.septets.size());
  std::u32string u = gsm_to_unicode(d.septets);
  if (cscs_ == "GSM") return std::string(d.septets.begin(), d.septets.end());
  if (cscs_ == "HEX") return to_hex(Bytes(d.septets.begin(), d.septets.end()));
  if (cscs_ == "PCCP437") return unicode_to_cp437(u);
  if (cscs_ == "8859-1") return unicode_to_latin1(u);
  if (cscs_ == "IRA") return unicode_to_latin1(u, 0x7F);
  Bytes b;  // UCS2
  // Each character becomes two octets, high one first, so the letter A is shown as 0041.
  for (char32_t c : u) { b.push_back(static_cast<uint8_t>(c >> 8)); b.push_back(static_cast<uint8_t>(c)); }
  return to_hex(b);
}

std::string Modem::text_header(const Incoming& m, bool with_status) const {
  const Deliver& d = m.d;
  int length = 0;
  // Called only for the length; the text it returns is dropped. The length goes last in the
  // detailed header and has to agree with the data the caller prints below it.
  te_data(d, &length);
  std::string s;
  if (with_status) s = "\"" + m.status + "\",";
  // A negative type means that none was given, and it is then derived from the number itself.
  int tooa = d.tooa >= 0 ? d.tooa : address_type_of(d.oa);
  s += "\"" + d.oa + "\",,\"" + d.scts + "\"";
  if (csdh_) {
    // Rebuilds the first octet from what is known of the message: 4 for a plain one, 68 when it
    // carries a user data header.
    int fo = 0x04 | (d.has_udh ? 0x40 : 0);
    s += "," + std::to_string(tooa) + "," + std::to_string(fo) + "," + std::to_string(d.pid) + "," +
         std::to_string(d.dcs) + ",\"" + d.sca + "\"," + std::to_string(address_type_of(d.sca)) + "," +
         std::to_string(length);
  }
  return s;
}

// Formats the message by the mode in force now, so a redelivery after a change of AT+CMGF looks
// different from the first showing.
void Modem::emit_cmt(const Incoming& m) {
  int len = 0;
  if (cmgf_ == 0) {
    std::string pdu = pdu_of(m.d, &len);
    unsolicited("+CMT: ," + std::to_string(len) + "\r\n" + pdu);
  } else {
    std::string data = te_data(m.d, &len);
    unsolicited("+CMT: " + text_header(m, false) + "\r\n" + data);
  }
}

// Uses the lowest free slot and returns its index counted from 1, as AT+CMGR and AT+CMGD expect
// it. That leaves 0 to report a full storage.
int Modem::store(const Incoming& m, const std::string& mem) {
  std::vector<Incoming>& s = storage(mem);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i].id == 0) {
      s[i] = m;
      return static_cast<int>(i + 1);
    }
  }
  return 0;
}

// how: "deliver" (as AT+CNMI says), "cmt", "store" (stored and announced), "silent" (stored only).
void Modem::deliver(Incoming msg, const std::string& how) {
  // The id is given out before the route is known, so a message lost to a full storage can still
  // be named in the log. Ids start at 1, which keeps them apart from the 0 of a free slot.
  msg.id = next_id_++;
  std::string h = how;
  if (h == "deliver") h = cnmi_mt_ == 2 ? "cmt" : cnmi_mt_ == 1 ? "store" : "silent";
  if (h == "cmt") {
    // As a real modem does, one "+CMT:" at a time: the next is shown once the
    // one before it is acknowledged.
    const bool shown = pending_.empty();
    note((shown ? "deliver +CMT id " : "deliver +CMT queued id ") + std::to_string(msg.id));
    pending_.push_back({msg, platform::now()});
    if (shown) emit_cmt(msg);
    return;
  }
  std::string mem = opt_.cpms[2];
  int index = store(msg, mem);
  if (index == 0) {
    note("storage " + mem + " full, message " + std::to_string(msg.id) + " lost");
    unsolicited("+CIEV: 7,1");
    return;
  }
  note("stored id " + std::to_string(msg.id) + " at " + mem + " " + std::to_string(index));
  if (h == "store") unsolicited("+CMTI: \"" + mem + "\"," + std::to_string(index));
}

// Acknowledges the "+CMT:" shown (the front one; the others wait behind it),
// then shows the next.
void Modem::cmd_cnma() {
  if (!pending_.empty()) {
    note("acknowledged id " + std::to_string(pending_.front().msg.id));
    pending_.pop_front();
  }
  final_code("OK");
  if (!pending_.empty()) {
    // The time is set anew because the message was queued with its arrival time. Without this, one
    // that waited longer than redeliver_after would be repeated right after its first showing.
    pending_.front().emitted = platform::now();
    note("deliver +CMT id " + std::to_string(pending_.front().msg.id));
    emit_cmt(pending_.front().msg);
  }
}

void Modem::redeliver_now() {
  if (pending_.empty()) return;
  Pending& p = pending_.front();
  p.emitted = platform::now();
  note("redeliver id " + std::to_string(p.msg.id));
  emit_cmt(p.msg);
}

// The one shown and never acknowledged (the terminal may not have seen it)
// comes again, as the network delivers it again.
void Modem::check_redelivery() {
  if (opt_.redeliver_after <= 0 || pending_.empty() || muted_) return;
  if (platform::now() - pending_.front().emitted < opt_.redeliver_after) return;
  redeliver_now();
}

void Modem::cmd_cmgr(const std::string& arg) {
  if (!is_int(arg)) return final_code("+CMS ERROR: 302");
  size_t index = std::strtoul(arg.c_str(), nullptr, 10);
  std::vector<Incoming>& s = storage(opt_.cpms[0]);
  if (index == 0 || index > s.size()) return final_code("+CMS ERROR: 321");
  Incoming& m = s[index - 1];
  if (m.id == 0) return final_code("+CMS ERROR: 321");
  int len = 0;
  std::string line;
  if (cmgf_ == 0) {
    std::string pdu = pdu_of(m.d, &len);
    line = "+CMGR: " + std::to_string(stat_number(m.status)) + ",," + std::to_string(len) + "\r\n" + pdu;
  } else {
    std::string data = te_data(m.d, &len);
    line = "+CMGR: " + text_header(m, true) + "\r\n" + data;
  }
  // The status changes only after the answer line has been built, so the first read still reports
  // the message as unread and later ones report it as read.
  if (m.status == "REC UNREAD") m.status = "REC READ";
  info({line});
}

void Modem::cmd_cmgl(const std::string& arg) {
  std::string want = upper(strip_quotes(arg));
  if (cmgf_ == 0) {
    // In PDU mode the argument is a number, which is turned into the status text so that the same
    // filter below serves both modes. No argument means 0, the unread messages, just as in text
    // mode.
    static const char* names[] = {"REC UNREAD", "REC READ", "STO UNSENT", "STO SENT", "ALL"};
    if (want.empty()) want = "0";
    if (!is_int(want) || std::atoi(want.c_str()) > 4) return final_code("+CMS ERROR: 302");
    want = names[std::atoi(want.c_str())];
  } else if (want.empty()) {
    want = "REC UNREAD";
  } else if (want != "REC UNREAD" && want != "REC READ" && want != "STO UNSENT" && want != "STO SENT" &&
             want != "ALL") {
    return final_code("+CMS ERROR: 302");
  }
  std::vector<Incoming>& s = storage(opt_.cpms[0]);
  std::vector<std::string> lines;
  for (size_t i = 0; i < s.size(); ++i) {
    Incoming& m = s[i];
    if (m.id == 0 || (want != "ALL" && m.status != want)) continue;
    int len = 0;
    std::string idx = std::to_string(i + 1);
    if (cmgf_ == 0) {
      std::string pdu = pdu_of(m.d, &len);
      lines.push_back("+CMGL: " + idx + "," + std::to_string(stat_number(m.status)) + ",," + std::to_string(len) +
                      "\r\n" + pdu);
    } else {
      std::string data = te_data(m.d, &len);
      int tooa = m.d.tooa >= 0 ? m.d.tooa : address_type_of(m.d.oa);
      std::string head = "+CMGL: " + idx + ",\"" + m.status + "\",\"" + m.d.oa + "\",,\"" + m.d.scts + "\"";
      if (csdh_) head += "," + std::to_string(tooa) + "," + std::to_string(len);
      lines.push_back(head + "\r\n" + data);
    }
    if (m.status == "REC UNREAD") m.status = "REC READ";
  }
  // One answer, entries separated by a single line break as modems do.
  std::string s2;
  for (const std::string& l : lines) s2 += "\r\n" + l;
  out(s2 + (lines.empty() ? "" : "\r\n") + "\r\nOK\r\n");
}

void Modem::cmd_cmgd(const std::string& arg) {
  std::vector<std::string> a = split_args(arg);
  if (a.empty() || !is_int(a[0])) return final_code("+CMS ERROR: 302");
  size_t index = std::strtoul(a[0].c_str(), nullptr, 10);
  int flag = a.size() > 1 && is_int(a[1]) ? std::atoi(a[1].c_str()) : 0;
  std::vector<Incoming>& s = storage(opt_.cpms[0]);
  // Flag 4 empties the whole storage and is handled before the index check, so the index must be a
  // number but need not name a valid slot. Assigning a default Incoming frees a slot because its
  // id is 0.
  if (flag == 4) {
    for (Incoming& m : s) m = Incoming();
    return final_code("OK");
  }
  if (index == 0 || index > s.size()) return final_code("+CMS ERROR: 321");
  note("deleted " + opt_.cpms[0] + " " + a[0]);
  s[index - 1] = Incoming();
  final_code("OK");
}

// ---- sending -----------------------------------------------------------

void Modem::cmd_cmgs(const std::string& arg) {
  if (cmgf_ == 0) {
    if (!is_int(arg) || std::atoi(arg.c_str()) < 7 || std::atoi(arg.c_str()) > 164)
      return final_code("+CMS ERROR: 304");
    body_pdu_ = true;
    body_len_ = std::atoi(arg.c_str());
  } else {
    std::vector<std::string> a = split_args(arg);
    if (a.empty() || a[0].empty()) return final_code("+CMS ERROR: 304");
    body_pdu_ = false;
    body_da_ = a[0];
    // Without an explicit type the number decides: a leading plus gives 145, the international
    // type, and anything else 129.
    body_toda_ = a.size() > 1 && is_int(a[1]) ? std::atoi(a[1].c_str()) : (a[0][0] == '+' ? 145 : 129);
  }
  state_ = State::kBody;
  body_.clear();
  body_started_ = false;
  out("\r\n> ");
}

void Modem::body_byte(char c) {
  // Drops the line feed of a terminal that ends its command with CR LF, which would otherwise
  // count as the start of the body.
  if (!body_started_ && (c == '\r' || c == '\n')) return;  // the end of the command line
  body_started_ = true;
  if (c == 0x1A) return finish_body(true);
  if (c == 0x1B) return finish_body(false);
  if (echo_ && !muted_) writer_(std::string(1, c));
  if (c == '\r' && !body_pdu_) {
    body_.push_back('\r');
    // In text mode each carriage return becomes part of the message and brings a new prompt, so
    // the terminal can type several lines.
    out("\r\n> ");
    return;
  }
  if (c == '\n') return;
  if (body_.size() < 4096) body_.push_back(c);
}

void Modem::finish_body(bool send) {
  // Goes back to command mode first, so every way out of this function, be it abort, mute, fault
  // or send, leaves the modem ready for the next command.
  state_ = State::kCommand;
  log_.push_back({platform::now(), '<', std::string(body_pdu_ ? "[pdu] " : "[text] ") + body_ +
                                            (send ? "\\x1a" : "\\x1b")});
  if (!send) {
    note("send aborted");
    return;
  }
  if (muted_) return;
  Fault f;
  // Looks the fault up by the bare command. It may be one that command_line() put back or one
  // injected while the body was being typed.
  if (take_fault("AT+CMGS", &f)) {
    note("send refused by fault");
    return answer_fault(f);
  }
  if (body_pdu_) send_pdu_body(body_);
  else send_text_body(body_);
}

void Modem::send_pdu_body(const std::string& body) {
  Bytes pdu;
  if (!from_hex(body, &pdu) || pdu.empty()) return final_code("+CMS ERROR: 304");
  // The first octet gives the length of the service centre address that follows it, and the
  // announced length leaves out both. With a first octet of 00, a body of 15 octets must have been
  // announced as 14.
  size_t sca = pdu[0] + 1u;
  if (pdu.size() < sca || static_cast<int>(pdu.size() - sca) != body_len_) {
    note("PDU length " + std::to_string(pdu.size() >= sca ? pdu.size() - sca : 0) + " differs from " +
         std::to_string(body_len_));
    return final_code("+CMS ERROR: 304");
  }
  Submit s;
  std::string error;
  if (!decode_submit(pdu, true, &s, &error)) {
    note("PDU refused: " + error);
    return final_code("+CMS ERROR: 304");
  }
  complete_send(s, "pdu", body);
}

// Builds the message from the AT+CSMP parameters and the typed body. The data coding scheme picks
// the alphabet, and for 7-bit text the terminal's character set decides how the body bytes are to
// be read.
void Modem::send_text_body(const std::string& body) {
  Submit s;
  s.first_octet = csmp_[0];
  s.da = body_da_;
  s.toda = body_toda_;
  s.pid = csmp_[2];
  s.dcs = csmp_[3];
  Alphabet a = alphabet_of(s.dcs);
  Bytes b;
  if (a == Alphabet::kUcs2) {
    if (!from_hex(body, &b) || b.size() % 2) return final_code("+CMS ERROR: 304");
    s.payload = b;
    // Two octets form one character, high one first, which is why an odd count was refused above.
    for (size_t i = 0; i + 1 < b.size(); i += 2) s.text.push_back(b[i] << 8 | b[i + 1]);
  } else if (a == Alphabet::kEightBit) {
    // A body that is not valid hexadecimal is taken as raw bytes, so in this alphabet no text is
    // refused for its form.
    if (!from_hex(body, &b)) b.assign(body.begin(), body.end());
    s.payload = b;
    for (uint8_t x : b) s.text.push_back(x);
  } else {
    std::u32string u;
    if (cscs_ == "GSM") {
      for (unsigned char c : body) s.septets.push_back(c & 0x7F);
      u = gsm_to_unicode(s.septets);
    } else if (cscs_ == "HEX") {
      if (!from_hex(body, &b)) return final_code("+CMS ERROR: 304");
      for (uint8_t x : b) s.septets.push_back(x & 0x7F);
      u = gsm_to_unicode(s.septets);
    } else if (cscs_ == "UCS2") {
      if (!from_hex(body, &b) || b.size() % 2) return final_code("+CMS ERROR: 304");
      for (size_t i = 0; i + 1 < b.size(); i += 2) u.push_back(b[i] << 8 | b[i + 1]);
      s.septets = unicode_to_gsm(u);
    } else {
      u = cscs_ == "PCCP437" ? cp437_to_unicode(body) : latin1_to_unicode(body);
      s.septets = unicode_to_gsm(u);
    }
    // The recorded text is converted back from the septets, so it shows what the message really
    // carries after the conversion and not what was typed.
    s.text = gsm_to_unicode(s.septets);
    if (s.septets.size() > 160) return final_code("+CMS ERROR: 304");
  }
  // 140 octets is the user data limit, the same space as the 160 septets checked above, since 160
  // * 7 / 8 = 140. For UCS2 this allows 70 two-octet characters.
  if (s.payload.size() > 140) return final_code("+CMS ERROR: 304");
  complete_send(s, "text", body);
}

// Both send modes end here. The record is added at once, while the "+CMGS:" answer follows after
// send_delay, so the message counts as sent before the terminal hears of it.
void Modem::complete_send(const Submit& s, const std::string& mode, const std::string& pdu) {
  SentRecord r;
  // The reference starts at 1 and wraps from 255 to 0, as it has to fit one octet. Refused
  // messages do not use one up.
  r.mr = mr_ = (mr_ + 1) % 256;
  r.time = platform::now();
  r.mode = mode;
  r.da = s.da;
  r.toda = s.toda;
  r.fo = s.first_octet;
  r.pid = s.pid;
  r.dcs = s.dcs;
  r.alphabet = alphabet_name(alphabet_of(s.dcs));
  r.concat = s.udh.concat;
  r.udh_hex = s.has_udh ? to_hex(s.udh.raw) : "";
  Alphabet a = alphabet_of(s.dcs);
  r.data_hex = a == Alphabet::kGsm7 ? to_hex(Bytes(s.septets.begin(), s.septets.end())) : to_hex(s.payload);
  r.text = a == Alphabet::kEightBit ? "" : utf8_encode(s.text);
  r.pdu = mode == "pdu" ? pdu : "";
  sent_.push_back(r);
  note("sent mr " + std::to_string(r.mr) + " to " + r.da);
  int mr = r.mr;
  at(opt_.send_delay, [this, mr] { info({"+CMGS: " + std::to_string(mr)}); });

  // Only the digits are compared, so the own number is recognised with or without its leading
  // plus.
  if (!s.da.empty() && digits_of(s.da) == digits_of(opt_.own_number)) {
    Incoming m;
    m.d.sca = opt_.sca;
    m.d.oa = opt_.own_number;
    m.d.pid = s.pid;
    m.d.dcs = s.dcs;
    m.d.has_udh = s.has_udh;
    m.d.udh = s.udh.raw;
    m.d.septets = s.septets;
    m.d.payload = s.payload;
    m.d.scts = now_scts();
    std::string how = opt_.loop_how;
    // Adding both delays puts the arrival after the "+CMGS:" answer: with the defaults, 0.2 + 1.0
    // = 1.2 seconds after Ctrl-Z. The message and its route are captured by value, as the locals
    // are gone by then, but "deliver" looks at the AT+CNMI setting only on arrival.
    at(opt_.send_delay + opt_.loop_delay, [this, m, how] { deliver(m, how); });
  }
}

}  // namespace gsmsim
