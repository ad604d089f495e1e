// The PDU codec on the messages of ../shared/perf-data (see its README): the
// whole path of one message, from the ISO-8859-1 text (UCS2: its hexadecimal
// digits, as the modem process is given them) and the number "5551234" to the
// hexadecimal PDU of every part, and from a DELIVER unit as the modem shows it
// to sender, time stamp and text. Beside each figure, Debian's libgammu on the
// same message in the same run when it is installed (scripts/install-deps.sh
// --bench), and their ratio as a line "ratio NAME VALUE" (reference time /
// project time).
//
//   codec_bench [DATA_DIR [ROUNDS]]
//
// No sandbox root: the 7-bit code ("3gpp") is passed in. The conversion's
// trace line goes to standard error, sent to /dev/null while measuring.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "bench/addressbook_bench_support.h"
#include "bench/codec_bench_gammu.h"
#include "bench/codec_bench_inputs.h"
#include "common/encoding.h"
#include "mdmlink/pdu/pdu_codec.h"
#include "mdmlink/send/span_marker.h"

namespace {

constexpr const char* kNumber = "5551234";

// ISO text -> GSM 7-bit codes -> every span's SUBMIT, as the PDU sender cuts them.
bool encode_7bit(const std::string& iso, std::string* out) {
  char codes[2 * 400 + 1];
  const int n = convert_ISO_to_7bit(iso.data(), static_cast<int>(iso.size()), codes, sizeof codes, SevenBitCode::gsm);
  if (n <= 0) return false;
  const std::string_view text(codes, static_cast<size_t>(n));
  const int reserve = span_base_reserve(0, true);
  const int total = span_count(0, text, kPduMaxSeptets, reserve);
  out->clear();
  int pos = 0;
  for (int span = 1; span <= total; ++span) {
    const int len = span_cut_length(0, text, pos, kPduMaxSeptets, total, reserve);
    PduSubmitSpan s;
    s.number = kNumber;
    s.joined = total > 1;
    s.ref = 0xDF;
    s.span = span;
    s.total_spans = total;
    s.text = text.substr(static_cast<size_t>(pos), static_cast<size_t>(len));
    const std::string pdu = pdu_encode_submit(s);
    if (pdu.empty()) return false;
    *out += pdu;
    pos += len;
  }
  return total >= 1;
}

bool encode_ucs2(const std::string& digits, std::string* out) {
  PduSubmitSpan s;
  s.number = kNumber;
  s.enctype = 2;
  s.text = digits;
  *out = pdu_encode_submit(s);
  return !out->empty();
}

// The unit after its service-centre part, as the receiver hands it on.
bool decode(const std::string& unit, PduDeliver* msg) {
  const size_t tpdu = 2 + 2 * static_cast<size_t>(hex_pair_value(unit.c_str()));
  if (tpdu > unit.size()) return false;
  return pdu_decode_deliver(std::string_view(unit).substr(tpdu), SevenBitCode::gsm, msg) == PduDecodeStatus::ok;
}

// UTF-8 (two-byte characters at most) to UCS2 hexadecimal digits.
std::string utf8_to_ucs2_hex(const std::string& utf8) {
  std::string out;
  char buf[5];
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0xC0 && i + 1 < utf8.size()) c = ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
    std::snprintf(buf, sizeof buf, "%04X", c);
    out += buf;
  }
  return out;
}

// Standard error to /dev/null while measuring; restored by the destructor.
class QuietStderr {
 public:
  QuietStderr() : saved_(::dup(STDERR_FILENO)) {
    const int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
      ::dup2(null_fd, STDERR_FILENO);
      ::close(null_fd);
    }
  }
  ~QuietStderr() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
  }

 private:
  int saved_;
};

// Nanoseconds per call over batches of about 0.1 s; nan when a call fails.
double ns_per_call(const std::function<bool()>& run) {
  using clock = std::chrono::steady_clock;
  QuietStderr quiet;
  long count = 0;
  bool ok = true;
  const auto start = clock::now();
  double elapsed = 0;
  do {
    for (int i = 0; i < 200; ++i) ok = run() && ok;
    count += 200;
    elapsed = std::chrono::duration<double, std::nano>(clock::now() - start).count();
  } while (elapsed < 1e8);
  return ok ? elapsed / count : std::numeric_limits<double>::quiet_NaN();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Case {
  const char* name;
  const char* what;
  std::function<bool()> project;
  std::function<bool()> reference;  // empty without the library
};

// Rounds interleave project and reference; each figure is the median.
void run_case(const Case& c, int rounds) {
  std::vector<double> mine, theirs;
  for (int r = 0; r < rounds; ++r) {
    mine.push_back(ns_per_call(c.project));
    if (c.reference) theirs.push_back(ns_per_call(c.reference));
  }
  const double p = median(mine);
  if (!c.reference) {
    std::printf("%-14s %-44s %9.3f us   libgammu: not installed, skipped\n", c.name, c.what, p / 1000);
    return;
  }
  const double g = median(theirs);
  std::printf("%-14s %-44s %9.3f us   libgammu %9.3f us   x%.2f\n", c.name, c.what, p / 1000, g / 1000, g / p);
  std::printf("ratio %s %.2f\n", c.name, g / p);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : bench::default_data_dir().string();
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  bench::CodecInputs in;
  if (!bench::read_codec_inputs(dir + "/README.md", &in)) {
    std::fprintf(stderr, "codec_bench: the messages of %s/README.md cannot be read\n", dir.c_str());
    return 1;
  }
  // With TZ unset the C library looks at /etc/localtime on every local-time
  // call, which the reference makes per message; name the zone once instead.
  setenv("TZ", ":/etc/localtime", 0);
  const std::string u60 = utf8_to_ucs2_hex(in.u60);
  std::string hex;
  PduDeliver msg;
  std::vector<Case> cases = {
      {"encode_t20", "7-bit SUBMIT, 20 characters, one part", [&] { return encode_7bit(in.t20, &hex); }, {}},
      {"encode_t300", "7-bit SUBMIT, 300 characters, two parts", [&] { return encode_7bit(in.t300, &hex); }, {}},
      {"encode_u60", "UCS2 SUBMIT, 60 characters", [&] { return encode_ucs2(u60, &hex); }, {}},
      {"decode_d1", "7-bit DELIVER", [&] { return decode(in.d1, &msg); }, {}},
      {"decode_d2", "UCS2 DELIVER", [&] { return decode(in.d2, &msg); }, {}},
      {"decode_d3", "7-bit DELIVER part with a header, 153 chars", [&] { return decode(in.d3, &msg); }, {}},
  };
#ifdef SMSGW_HAVE_GAMMU
  bench::GammuCodec gammu;
  std::string sender, text;
  cases[0].reference = [&] { return gammu.encode_single(in.t20, false, &hex); };
  cases[1].reference = [&] { return gammu.encode_long(in.t300, &hex); };
  cases[2].reference = [&] { return gammu.encode_single(in.u60, true, &hex); };
  cases[3].reference = [&] { return gammu.decode(in.d1, &sender, &text); };
  cases[4].reference = [&] { return gammu.decode(in.d2, &sender, &text); };
  cases[5].reference = [&] { return gammu.decode(in.d3, &sender, &text); };
#endif
  std::printf("codec_bench: %s, median of %d rounds\n", dir.c_str(), rounds);
  for (const Case& c : cases) run_case(c, rounds);
  return 0;
}
