// Control requests of the simulator: one line in, a reply ending with ".".
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "common/platform.h"
#include "tools/gsmsim/modem.h"

namespace gsmsim {
namespace {

// Splits at any white space and drops it, so a blank line gives an empty list. Requests whose text
// must keep its blanks use the rest of the line instead.
std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  std::string x;
  while (in >> x) w.push_back(x);
  return w;
}

std::string ok() { return "OK\n.\n"; }
// The "ERR " prefix matters to callers: the script runner in main.cpp looks for it to report a
// failed line.
std::string err(const std::string& why) { return "ERR " + why + "\n.\n"; }

std::string fmt_time(double t) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", t);
  return b;
}

// Splits at the first '=', so "a=b=c" gives "a" and "b=c". An empty value is accepted, an empty
// key is not, and on false neither output is touched.
bool key_value(const std::string& w, std::string* k, std::string* v) {
  size_t eq = w.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  *k = w.substr(0, eq);
  *v = w.substr(eq + 1);
  return true;
}

}  // namespace

// Answers one request line. The first word picks the branch: short requests act right here, longer
// ones go to a ctl_ method that gets the split words, and inject also gets the unsplit remainder.
// Whatever the branch, the reply ends with a line holding only ".", which tells a reader of
// several lines where it stops.
std::string Modem::control(const std::string& raw_line) {
  std::string line = raw_line;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  std::vector<std::string> w = words_of(line);
  // Blank lines and lines starting with # count as done, so a script may contain them. w[0][0]
  // exists because the splitter yields no empty words.
  if (w.empty() || w[0][0] == '#') return ok();
  const std::string& c = w[0];
  std::string rest;
  // Searching for the first word skips leading blanks. Exactly one character after it is dropped,
  // so "raw  x" with two blanks leaves " x", and further spacing reaches the line as written.
  size_t sp = line.find(c) + c.size();
  if (sp < line.size()) rest = line.substr(sp + 1);
  note("control: " + line);

  if (c == "ping") return ok();
  if (c == "inject") return ctl_inject(w, rest);
  if (c == "inject-pdu") return ctl_inject_pdu(w);
  if (c == "emit") {
    unsolicited(unescape(rest));
    return ok();
  }
  if (c == "raw") {
    out(unescape(rest));
    return ok();
  }
  if (c == "wind") {
    if (w.size() < 2) return err("usage: wind <value>");
    unsolicited("+WIND: " + w[1]);
    return ok();
  }
  if (c == "fault") return ctl_fault(w);
  if (c == "sim") {
    if (w.size() < 2) return err("usage: sim drop [0|1] | sim restore");
    if (w[1] == "drop") {
      opt_.sim_present = false;
      // Only the word 1 reports 1; a missing or different value reports 0.
      unsolicited("+WIND: " + std::string(w.size() > 2 && w[2] == "1" ? "1" : "0"));
      return ok();
    }
    if (w[1] == "restore") {
      opt_.sim_present = true;
      unsolicited("+WIND: 4");
      return ok();
    }
    return err("unknown sim request");
  }
  if (c == "mute") {
    muted_ = true;
    return ok();
  }
  if (c == "power-cycle") {
    power_cycle();
    return ok();
  }
  if (c == "vanish") {
    // The device is unplugged: the terminal goes away, and the modem comes
    // back on a new one, restarted.
    if (!vanish_) return err("no line to take away");
    // Seconds until the line returns, 1 when not given. A word that is no number reads as 0, and a
    // negative value is raised to 0 below.
    const double after = w.size() > 1 ? std::atof(w[1].c_str()) : 1.0;
    power_cycle();
    vanish_(after < 0 ? 0 : after);
    return ok();
  }
  if (c == "unmute") {
    muted_ = false;
    return ok();
  }
  if (c == "sent") return ctl_sent();
  if (c == "log") return ctl_log(w);
  if (c == "commands") return ctl_commands();
  if (c == "storage") return ctl_storage(w);
  if (c == "pending") {
    std::string r;
    for (const Pending& p : pending_)
      r += "id=" + std::to_string(p.msg.id) + " from=" + p.msg.d.oa + " emitted=" + fmt_time(p.emitted) + "\n";
    return r + ".\n";
  }
  if (c == "redeliver") {
    redeliver_now();
    return ok();
  }
  if (c == "signal") {
    if (w.size() < 2) return err("usage: signal <rssi> [ber]");
    opt_.rssi = std::atoi(w[1].c_str());
    // Without a second value the earlier bit error setting stays.
    if (w.size() > 2) opt_.ber = std::atoi(w[2].c_str());
    return ok();
  }
  if (c == "set") return ctl_set(w);
  if (c == "state") return ctl_state();
  // Empties the three records only; stored and pending messages, faults and settings stay as they
  // are.
  if (c == "clear") {
    sent_.clear();
    log_.clear();
    commands_.clear();
    return ok();
  }
  if (c == "help") {
    return "inject inject-pdu emit raw wind fault sim mute unmute power-cycle vanish sent log commands storage pending "
           "redeliver signal set state clear ping\n.\n";
  }
  return err("unknown command " + c);
}

// inject [from=N] [coding=7bit|8bit|ucs2] [how=deliver|cmt|store|silent] [scts=..] [pid=N]
//        [udh=ref,total,seq] [hex=DATA] [text...]
std::string Modem::ctl_inject(const std::vector<std::string>& w, const std::string& rest) {
  Incoming m;
  // Defaults first; the keys read below overwrite them.
  m.d.sca = opt_.sca;
  m.d.oa = "+15550001234";
  m.d.scts = now_scts();
  std::string coding = "7bit", how = "deliver", hex;
  bool has_hex = false, coding_given = false, dcs_given = false;
  std::istringstream in(rest);
  std::string tok;
  size_t consumed = 0;
  (void)w;
  // Keys are taken from the front until a word has no '=' or an unknown key; the text starts
  // there. In "from=+1 a=b hello" the text is "a=b hello". A text whose own first word looks like
  // a known key would be read as that key.
  while (in >> tok) {
    std::string k, v;
    if (!key_value(tok, &k, &v)) break;
    if (k == "from") m.d.oa = v;
    else if (k == "coding") { coding = v; coding_given = true; }
    else if (k == "how") how = v;
    else if (k == "scts") m.d.scts = v;
    else if (k == "pid") m.d.pid = std::atoi(v.c_str());
    else if (k == "tooa") m.d.tooa = std::atoi(v.c_str());
    else if (k == "dcs") { m.d.dcs = std::atoi(v.c_str()) & 0xFF; dcs_given = true; }
    else if (k == "hex") { hex = v; has_hex = true; }
    else if (k == "udh") {
      int ref = 0, total = 0, seq = 0;
      if (std::sscanf(v.c_str(), "%d,%d,%d", &ref, &total, &seq) != 3) return err("udh=ref,total,seq");
      m.d.has_udh = true;
      m.d.udh = make_concat_udh(ref, total, seq);
    } else break;
    // Remembers where the last accepted key ended, so the word that stops the loop stays in the
    // text. tellg() gives -1 once the last word has run into the end of the string, which means
    // that everything was used.
    consumed = static_cast<size_t>(in.tellg() == std::streampos(-1) ? rest.size() : static_cast<size_t>(in.tellg()));
  }
  // Plain leading blanks are removed before unescape() runs, so a text that must begin with a
  // blank is written with \x20.
  std::string text = consumed < rest.size() ? rest.substr(consumed) : "";
  while (!text.empty() && text[0] == ' ') text.erase(0, 1);
  if (how != "deliver" && how != "cmt" && how != "store" && how != "silent") return err("how=deliver|cmt|store|silent");
  // A data coding given alone decides the alphabet; given with a coding, they must agree.
  if (dcs_given) {
    // For example, dcs=8 with coding=7bit is refused, while dcs=8 alone selects ucs2.
    Alphabet a = alphabet_of(m.d.dcs);
    std::string from_dcs = a == Alphabet::kGsm7 ? "7bit" : a == Alphabet::kEightBit ? "8bit" : "ucs2";
    if (coding_given && coding != from_dcs) return err("dcs=" + std::to_string(m.d.dcs) + " is " + from_dcs);
    coding = from_dcs;
  }
  if (coding == "7bit") {
    if (has_hex) {
      Bytes b;
      if (!from_hex(hex, &b)) return err("bad hex");
      // With hex= each byte is one septet, not packed data, so values outside the reach of typed
      // text can be injected.
      m.d.septets.assign(b.begin(), b.end());
    } else {
      m.d.septets = unicode_to_gsm(utf8_decode(unescape(text)));
    }
    // The limit counts septets, not characters: a character that needs an escape septet counts
    // twice.
    if (m.d.septets.size() > 160) return err("text longer than 160 septets");
  } else if (coding == "8bit" || coding == "ucs2") {
    // A data coding given by the caller is kept; only a missing one is filled in to match the
    // alphabet.
    if (!dcs_given) m.d.dcs = coding == "8bit" ? 4 : 8;
    if (has_hex) {
      if (!from_hex(hex, &m.d.payload)) return err("bad hex");
    } else if (coding == "8bit") {
      std::string t = unescape(text);
      m.d.payload.assign(t.begin(), t.end());
    } else {
      // Two octets per character, high one first: é (U+00E9) becomes 00 E9. The 140 octet limit
      // below therefore allows 70 characters.
      for (char32_t ch : utf8_decode(unescape(text))) {
        m.d.payload.push_back(static_cast<uint8_t>(ch >> 8));
        m.d.payload.push_back(static_cast<uint8_t>(ch));
      }
    }
    if (m.d.payload.size() > 140) return err("data longer than 140 octets");
  } else {
    return err("coding=7bit|8bit|ucs2");
  }
  // Read before deliver(), since the reply has to name the id of this message and not of the one
  // after it.
  int id = next_id_;
  deliver(m, how);
  return "OK id=" + std::to_string(id) + "\n.\n";
}

// inject-pdu [how=...] <DELIVER unit in hex, starting with its service-centre part>
std::string Modem::ctl_inject_pdu(const std::vector<std::string>& w) {
  std::string how = "deliver", hex;
  // how= may stand before or after the unit. Every other word is taken as the unit, and the last
  // one wins.
  for (size_t i = 1; i < w.size(); ++i) {
    std::string k, v;
    if (key_value(w[i], &k, &v) && k == "how") how = v;
    else hex = w[i];
  }
  Bytes b;
  if (!from_hex(hex, &b) || b.size() < 12) return err("bad PDU");
  // Take the unit apart into the fields the modem keeps.
  size_t p = 0;
  Incoming m;
  // This length counts octets including the type octet, so 7 means one type octet and six octets
  // with up to 12 digits. Zero means that no service centre is given.
  size_t sl = b[p++];
  if (sl) {
    bool ok = false;
    // b[p] is the type octet, so the digits start one further on. A separate index is used because
    // p moves on by the stated length, whatever the decoder consumed.
    size_t q = p + 1;
    m.d.sca = decode_address(b, &q, (sl - 1) * 2, b[p], &ok);
    if (!ok) return err("bad service centre");
  } else {
    m.d.sca = "";
  }
  p += sl;
  if (p + 2 > b.size()) return err("short PDU");
  int fo = b[p++];
  // The two lowest bits are the message type, and 0 is DELIVER in this direction.
  if ((fo & 3) != 0) return err("not an SMS-DELIVER");
  // Unlike the service centre's length, this one counts digits, not octets.
  size_t digits = b[p++];
  int type = b[p++];
  bool ok = false;
  m.d.oa = decode_address(b, &p, digits, type, &ok);
  m.d.tooa = type;
  // The ten octets still needed are protocol id, data coding, seven of time stamp and the user
  // data length.
  if (!ok || p + 10 > b.size()) return err("short PDU");
  m.d.pid = b[p++];
  m.d.dcs = b[p++];
  char ts[40];
  // Each octet holds two decimal digits with the low half first: 0x42 reads as 2*10+4 = 24.
  auto d2 = [&](size_t i) { return (b[p + i] & 15) * 10 + (b[p + i] >> 4); };
  // The zone is in quarter hours, with bit 3 as its sign and so masked out of the digits. 0x8A
  // gives 2*10+8 = 28 and a minus, that is seven hours.
  int zq = (b[p + 6] & 7) * 10 + (b[p + 6] >> 4);
  std::snprintf(ts, sizeof ts, "%02d/%02d/%02d,%02d:%02d:%02d%c%02d", d2(0), d2(1), d2(2), d2(3), d2(4), d2(5),
                (b[p + 6] & 8) ? '-' : '+', zq);
  m.d.scts = ts;
  p += 7;
  // Counts septets for the 7-bit alphabet and is used only there; the other alphabets take all the
  // octets that remain.
  int udl = b[p++];
  Bytes ud(b.begin() + p, b.end());
  size_t hdr = 0;
  if (fo & 0x40) {
    // The first octet is the header's length without itself, hence the added 1. The check comes
    // before the copy so that a false length cannot reach past the data.
    if (ud.empty() || ud[0] + 1u > ud.size()) return err("bad header");
    hdr = ud[0] + 1u;
    m.d.has_udh = true;
    m.d.udh.assign(ud.begin() + 1, ud.begin() + hdr);
  }
  if (alphabet_of(m.d.dcs) == Alphabet::kGsm7) {
    // The text starts at the next septet boundary after the header. A header of 6 octets is 48
    // bits, so hs is (48+6)/7 = 7 and fill is 49-48 = 1 bit. With a length of 160 that leaves 153
    // septets of text.
    size_t hs = (hdr * 8 + 6) / 7;
    int fill = static_cast<int>(hs * 7 - hdr * 8);
    if (static_cast<size_t>(udl) < hs) return err("bad length");
    m.d.septets = unpack_septets(Bytes(ud.begin() + hdr, ud.end()), fill, udl - hs);
  } else {
    m.d.payload.assign(ud.begin() + hdr, ud.end());
  }
  // The bit has inverted sense: clear means that more messages are waiting.
  m.d.more_messages = (fo & 0x04) == 0;
  int id = next_id_;
  deliver(m, how);
  return "OK id=" + std::to_string(id) + "\n.\n";
}

// fault <kind>[:<code>] [count] [command prefix]
std::string Modem::ctl_fault(const std::vector<std::string>& w) {
  if (w.size() < 2) return err("usage: fault <kind>[:code] [count] [prefix]");
  if (w[1] == "clear") {
    faults_.clear();
    return ok();
  }
  Fault f;
  std::string k = w[1];
  size_t colon = k.find(':');
  f.kind = k.substr(0, colon);
  if (colon != std::string::npos) f.code = std::atoi(k.substr(colon + 1).c_str());
  // A readable name for a cms fault, with 512 used when no code is given. It is rewritten before
  // the checks below, so they see only cms.
  if (f.kind == "congested") {
    f.kind = "cms";
    if (f.code == 0) f.code = 512;
  }
  if (f.kind != "busy" && f.kind != "cms" && f.kind != "cme" && f.kind != "error" && f.kind != "silent" &&
      f.kind != "noprompt" && f.kind != "garbage")
    return err("kinds: busy congested[:42|512|513] cms:N cme:N error silent noprompt garbage");
  if ((f.kind == "cms" || f.kind == "cme") && f.code == 0) return err("a code is needed");
  if (w.size() > 2) f.count = std::atoi(w[2].c_str());
  // A count that is not a number reads as 0 and is refused here too.
  if (f.count <= 0) return err("count must be above 0");
  if (w.size() > 3) f.prefix = upper(w[3]);
  // AT+CMGS is the command that waits for a prompt, so a fault without a prefix is tied to it.
  if (f.kind == "noprompt" && f.prefix.empty()) f.prefix = "AT+CMGS";
  faults_.push_back(f);
  return ok();
}

std::string Modem::ctl_sent() const {
  std::string r;
  for (const SentRecord& s : sent_) {
    r += "mr=" + std::to_string(s.mr) + " time=" + fmt_time(s.time) + " mode=" + s.mode + " da=" + s.da +
         " toda=" + std::to_string(s.toda) + " fo=" + std::to_string(s.fo) + " pid=" + std::to_string(s.pid) +
         " dcs=" + std::to_string(s.dcs) + " alphabet=" + s.alphabet;
    if (s.concat.present)
      r += " ref=" + std::to_string(s.concat.ref) + " total=" + std::to_string(s.concat.total) +
           " seq=" + std::to_string(s.concat.seq);
    if (!s.udh_hex.empty()) r += " udh=" + s.udh_hex;
    r += " data=" + s.data_hex;
    if (!s.pdu.empty()) r += " pdu=" + s.pdu;
    // The text comes last because it may contain blanks; escape() keeps the record on one line.
    r += " text=" + escape(s.text) + "\n";
  }
  return r + ".\n";
}

// log [since=<time>]: every exchange, oldest first.
std::string Modem::ctl_log(const std::vector<std::string>& w) const {
  double since = 0;
  for (size_t i = 1; i < w.size(); ++i)
    if (w[i].compare(0, 6, "since=") == 0) since = std::atof(w[i].c_str() + 6);
  std::string r;
  for (const Exchange& e : log_)
    if (e.time >= since) r += fmt_time(e.time) + " " + e.dir + " " + escape(e.text) + "\n";
  return r + ".\n";
}

std::string Modem::ctl_commands() const {
  std::string r;
  for (const std::string& c : commands_) r += escape(c) + "\n";
  return r + ".\n";
}

std::string Modem::ctl_storage(const std::vector<std::string>& w) const {
  std::string r;
  for (const char* mem : {"SM", "ME"}) {
    if (w.size() > 1 && w[1] != mem) continue;
    const std::vector<Incoming>& s = std::string(mem) == "ME" ? me_ : sm_;
    for (size_t i = 0; i < s.size(); ++i) {
      // An id of 0 marks a free slot. It is skipped but still counted, so the printed number
      // remains the slot's own, starting at 1.
      if (!s[i].id) continue;
      int len = 0;
      r += std::string(mem) + " " + std::to_string(i + 1) + " id=" + std::to_string(s[i].id) + " status=\"" +
           s[i].status + "\" from=" + s[i].d.oa + " dcs=" + std::to_string(s[i].d.dcs) + " pdu=" +
           pdu_of(s[i].d, &len) + "\n";
    }
  }
  return r + ".\n";
}

std::string Modem::ctl_set(const std::vector<std::string>& w) {
  // The value is a single word; anything after it is ignored.
  if (w.size() < 3) return err("usage: set <name> <value>");
  const std::string& k = w[1];
  const std::string& v = w[2];
  if (k == "own-number") opt_.own_number = v;
  else if (k == "ipr") opt_.ipr = v;
  else if (k == "ready-wind") opt_.ready_wind = v;
  else if (k == "wind-delay") opt_.wind_delay = std::atof(v.c_str());
  else if (k == "send-delay") opt_.send_delay = std::atof(v.c_str());
  else if (k == "loop-delay") opt_.loop_delay = std::atof(v.c_str());
  else if (k == "loop-how") opt_.loop_how = v;
  else if (k == "redeliver-after") opt_.redeliver_after = std::atof(v.c_str());
  else if (k == "text-8bit") opt_.text_8bit_hex = v == "hex";
  else if (k == "signal-command") opt_.signal_commands.push_back(v);
  else if (k == "cpms") {
    std::vector<std::string> parts;
    std::string cur;
    // The added comma closes the last part. "sm,me" sets the first two memories in upper case and
    // leaves the third alone.
    for (char ch : v + ",") {
      if (ch == ',') { parts.push_back(upper(cur)); cur.clear(); } else cur.push_back(ch);
    }
    for (size_t i = 0; i < 3 && i < parts.size(); ++i) opt_.cpms[i] = parts[i];
  } else return err("unknown setting " + k);
  return ok();
}

std::string Modem::ctl_state() const {
  std::string r;
  r += "echo=" + std::to_string(echo_) + " cmgf=" + std::to_string(cmgf_) + " csdh=" + std::to_string(csdh_) +
       " cscs=" + cscs_ + " csmp=" + std::to_string(csmp_[0]) + "," + std::to_string(csmp_[1]) + "," +
       std::to_string(csmp_[2]) + "," + std::to_string(csmp_[3]) + " cnmi-mt=" + std::to_string(cnmi_mt_) +
       " wind=" + std::to_string(wind_mask_) + " sim=" + (opt_.sim_present ? "present" : "absent") +
       " muted=" + std::to_string(muted_) + " cpms=" + opt_.cpms[0] + "," + opt_.cpms[1] + "," + opt_.cpms[2] +
       " pending=" + std::to_string(pending_.size()) + " faults=" + std::to_string(faults_.size()) +
       " sent=" + std::to_string(sent_.size()) + " now=" + fmt_time(platform::now()) + "\n";
  return r + ".\n";
}

}  // namespace gsmsim
