// What the modem writes on the line, through the AT channel's stream with the
// handlers the modem process registers ("+CMT:" in text and PDU format,
// "+CMTI:", "+WIND:", "+CDS:") and, for an awaited answer, the parsers its
// readers use ("+CMGR:", "+CMGL:", "+CSQ:"). The same bytes cut into reads
// anywhere give the same handler calls, the same reports to the server and
// the same answer; every report is an "SMSG" or "P_JB" datagram within the
// server's bounds, and a slot announced again is not queued again.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform.h"
#include "common/wire.h"
#include "mdmlink/channel/at_channel.h"
#include "mdmlink/modem/modem.h"
#include "mdmlink/modem/statistics.h"
#include "mdmlink/receive/reception.h"
#include "mdmlink/receive/received_text.h"
#include "mdmlink/receive/stored_text.h"
#include "mdmlink/server/server_link.h"
#include "mdmlink/server/held_reports.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// A bound datagram socket standing in for the server's report socket.
class ReportSink {
 public:
  explicit ReportSink(const char* logical) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const std::string real = platform::real_path(logical);
    FUZZ_CHECK(fd_ >= 0 && real.size() < sizeof addr.sun_path);
    std::memcpy(addr.sun_path, real.c_str(), real.size());
    ::unlink(real.c_str());
    FUZZ_CHECK(::bind(fd_, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) == 0);
  }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    char buf[65536];
    for (;;) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n < 0) break;
      out.emplace_back(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int fd_ = -1;
};

// What awaits an answer while the bytes arrive, as the modem process's readers set it.
enum class Awaited { nothing, cmgr, cmgl, csq, prompt };

at::AnswerSpec shape_of(Awaited awaited, bool pdu) {
  const at::BodyRule data = [pdu](std::string_view h) { return reception::message_data(h, pdu); };
  switch (awaited) {
    case Awaited::cmgr: return {"+CMGR:", "+CMGR:", data, false};
    case Awaited::cmgl: return {"", "+CMGL:", data, false};
    case Awaited::prompt: return {"", "", nullptr, true};
    default: return {};
  }
}

const char* command_of(Awaited awaited) {
  switch (awaited) {
    case Awaited::cmgr: return "AT+CMGR=1";
    case Awaited::cmgl: return "AT+CMGL=4";
    case Awaited::csq: return "AT+CSQ";
    case Awaited::prompt: return "AT+CMGS=\"555\"";
    default: return "";
  }
}

struct Settings {
  bool pdu;
  int modem_encoding;
  Awaited awaited;
};

// One modem process's channel with its real handlers, fed one way.
struct Line {
  AtChannel channel;
  ServerLink server;
  Modem modem{channel, server};
  Reception reception{modem, server};
  std::vector<std::string> loose;

  Line(const char* socket, const Settings& s) {
    // The sink is read only after all the bytes are in: reports beyond what
    // its queue holds are refused alike for both lines instead of blocking.
    const int fd = server.start_unix_domain(socket);
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    modem.modem_pdu_mode = s.pdu ? 1 : 0;
    modem.modem_encoding = s.modem_encoding;
    modem.configured_encoding = s.modem_encoding;
    if (s.awaited != Awaited::nothing) channel.stream().begin(command_of(s.awaited), shape_of(s.awaited, s.pdu));
  }
  ~Line() { server.close(); }

  void feed(std::string_view bytes) { channel.stream().feed(bytes); }
};

void check_report(const std::string& datagram) {
  FUZZ_CHECK(datagram.size() < 1024);
  if (wire::report_kind(datagram) == wire::ReportKind::pending_jobs) return;
  FUZZ_CHECK(wire::report_kind(datagram) == wire::ReportKind::received_message);
  const wire::ReceivedFields f = wire::split_received(datagram);
  FUZZ_CHECK(f.sender.size() <= static_cast<size_t>(reception::kSenderCapacity));
  FUZZ_CHECK(f.text.size() <= static_cast<size_t>(reception::kTextCapacity));
}

// The stored-message readers' parsers on the answer collected.
void read_answer(Line& line, Awaited awaited, ServerLink& server) {
  const at::Answer& answer = line.channel.answer();
  if (awaited == Awaited::cmgr) {
    const at::Record* cmgr = answer.first("+CMGR:");
    if (cmgr == nullptr) return;
    if (line.modem.modem_pdu_mode == 1) {
      line.reception.PDU_CMGR_parse_message(*cmgr);
      return;
    }
    reception::CmgrText m;
    if (reception::parse_cmgr_text(cmgr->line, cmgr->body, line.modem.configured_encoding, &m) !=
        reception::CmgrStatus::ok) {
      return;
    }
    FUZZ_CHECK(m.sender.size() < static_cast<size_t>(reception::kCmgrSenderBuffer));
    FUZZ_CHECK(m.data.size() <= static_cast<size_t>(reception::kTextCapacity));
    const std::string text = reception::decode_received_text(m.data, m.encoding, line.modem.modem_encoding, -1,
                                                             m.encoding == 0, read_sevenbit_charset());
    const std::string datagram = reception::received_datagram(0, m.sender, m.date, m.time, text.c_str(), m.encoding);
    if (!datagram.empty()) server.msgcore_send_message(datagram.c_str());
  } else if (awaited == Awaited::cmgl) {
    for (const at::Record& r : answer.records) {
      if (r.line.compare(0, 6, "+CMGL:") == 0) reception::cmgl_index(r.line);
    }
  } else if (awaited == Awaited::csq) {
    for (const at::Record& r : answer.records) {
      if (r.line.find("+CSQ") != std::string::npos) line.modem.stats.set_signal(parse_signal_reading(r.line));
    }
  }
  line.loose = line.channel.stream().take_loose();
  for (const std::string& l : line.loose) {
    const std::size_t csq = l.find("CSQ:");
    if (csq != std::string::npos) line.modem.stats.set_signal(parse_signal_reading(std::string_view(l).substr(csq)));
  }
}

// Reports beyond what a sink's queue holds are refused, and the modem process
// holds them to be sent again. They count as the line's reports, in order
// after those sent. The held-reports file is shared by both lines (they share
// the root) and removed, so that the next line or input starts without it.
constexpr const char* kHeldReports = "/var/run/mdmlink_held_reports";

std::vector<std::string> reports_of(Line& line, ReportSink& sink) {
  std::vector<std::string> out = sink.take();
  for (const std::string& r : line.server.unsent_reports()) out.push_back(r);
  ::unlink(platform::real_path(kHeldReports).c_str());
  return out;
}

// The readers stop waiting: data still missing from the answer, then from an
// unsolicited line (before the next command is written), is given up; then
// the answer awaited is read as its reader reads it.
void finish_reading(Line& line, Awaited awaited) {
  line.channel.stream().finish();
  line.channel.stream().abandon_body();
  read_answer(line, awaited, line.server);
}

bool same_records(const std::vector<at::Record>& a, const std::vector<at::Record>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].line != b[i].line || a[i].has_body != b[i].has_body || a[i].body != b[i].body ||
        a[i].complete != b[i].complete) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::use_private_root();
  return 0;
}

// Input: a settings byte (bit 0 PDU format, bits 1-2 the modem's character set,
// bits 3-5 the answer awaited), a byte that seeds where the reads are cut, and
// the modem's output.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static ReportSink whole_sink("/var/run/UNIXSOCKET_whole");
  static ReportSink cut_sink("/var/run/UNIXSOCKET_cut");
  const Settings s{(data[0] & 1) != 0, (data[0] >> 1) & 3, static_cast<Awaited>(((data[0] >> 3) & 7) % 5)};
  uint8_t seed = data[1] | 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  ::unlink(platform::real_path(kHeldReports).c_str());  // left by an input that ended in a finding
  // A prompt ends what an answer takes in; only then may cuts show.
  const bool comparable = s.awaited != Awaited::prompt;

  // The lines run one after the other, so that the reports one of them could
  // not send are its own when they are counted.
  Line whole("/var/run/UNIXSOCKET_whole", s);
  whole.feed(bytes);
  finish_reading(whole, s.awaited);
  const std::vector<std::string> reports = reports_of(whole, whole_sink);

  Line cut("/var/run/UNIXSOCKET_cut", s);
  for (size_t at = 0; at < bytes.size();) {
    seed = static_cast<uint8_t>(seed * 37 + 11);
    const size_t n = std::min<size_t>(1 + seed % 24, bytes.size() - at);
    cut.feed(bytes.substr(at, n));
    at += n;
  }
  finish_reading(cut, s.awaited);
  const std::vector<std::string> cut_reports = reports_of(cut, cut_sink);

  for (const std::string& r : reports) check_report(r);
  // Each slot is read once however often it is announced.
  const std::vector<int> queued = reception::cmti_queue_numbers(whole.reception.cmti_queue);
  FUZZ_CHECK(std::set<int>(queued.begin(), queued.end()).size() == queued.size());
  if (!comparable) return 0;
  FUZZ_CHECK(reports == cut_reports);
  FUZZ_CHECK(whole.loose == cut.loose);
  FUZZ_CHECK(same_records(whole.channel.answer().records, cut.channel.answer().records));
  FUZZ_CHECK(whole.channel.answer().final == cut.channel.answer().final);
  FUZZ_CHECK(std::strcmp(whole.reception.cmti_queue, cut.reception.cmti_queue) == 0);
  FUZZ_CHECK(std::strcmp(whole.modem.sim_status, cut.modem.sim_status) == 0);
  FUZZ_CHECK(std::strcmp(whole.modem.stats.sigVal, cut.modem.stats.sigVal) == 0);
  FUZZ_CHECK(whole.channel.stream().partial() == cut.channel.stream().partial());
  return 0;
}
