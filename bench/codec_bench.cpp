// Messages per second of the PDU encoder, the two 7-bit conversions and the
// PDU decoder, for short and multi-span messages.
//
// The codec is pure: the 7-bit code ("3gpp") is passed in, nothing is read
// from a configuration file, no sandbox root is needed and no log line is
// written. The conversions' trace lines go to standard error, which is sent to
// /dev/null while measuring.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/encoding.h"
#include "mdmlink/pdu/pdu_codec.h"
#include "mdmlink/send/span_marker.h"

#ifdef SMSGW_HAVE_BENCHMARK
#include <benchmark/benchmark.h>
#endif

namespace {

// Repeats a 64-character sentence and cuts it to n characters. The sentence holds [ and ], which
// take two codes each in the GSM alphabet, so the 7-bit form is longer than n: 150 characters hold
// four brackets and become 154 codes, which still fit one span of 160.
std::string sample_text(int n) {
  // The literal is split after \xA3 because the hex escape would otherwise take the following 5 as
  // one more digit.
  static const char kWords[] = "Meeting moved to 10:30, room [B] - bring the \xA3" "5 ticket & notes. ";
  std::string s;
  while (static_cast<int>(s.size()) < n) s += kWords;
  s.resize(static_cast<size_t>(n));
  return s;
}

std::string to_7bit(const std::string& iso) {
  // Room for two codes per character, the case of an escaped character, plus one.
  std::vector<char> out(2 * iso.size() + 1);
  const int n = convert_ISO_to_7bit(iso.data(), static_cast<int>(iso.size()), out.data(), static_cast<int>(out.size()),
                                    SevenBitCode::gsm);
  // A failed or empty conversion gives an empty string, which the conversion cases count as
  // failure.
  return n > 0 ? std::string(out.data(), static_cast<size_t>(n)) : std::string();
}

// ---- one operation per message -------------------------------------------------

// One 7-bit message, sent in PDU mode joined with headers: every span cut by
// the shared span rule and encoded, as the PDU sender builds them.
struct EncodeJob {
  std::string codes;
  int total_spans = 1;

  explicit EncodeJob(const std::string& iso) : codes(to_7bit(iso)) {
    // Uses the same limit of 160 and the same reserve as the cuts in run(), so that the count and
    // the cuts agree.
    total_spans = span_count(0, codes, 160, span_base_reserve(0, true));
  }
  // Cuts and encodes the spans in order, each starting where the last one ended; the first span
  // that encodes to nothing fails the whole message.
  bool run() const {
    const int reserve = span_base_reserve(0, true);
    int pos = 0;
    for (int span = 1; span <= total_spans; ++span) {
      const int len = span_cut_length(0, codes, pos, 160, total_spans, reserve);
      PduSubmitSpan s;
      s.number = "+15551234567";
      s.joined = total_spans > 1;
      s.ref = 5;
      s.span = span;
      s.total_spans = total_spans;
      // A view into codes, so no text is copied here; codes must outlive the span.
      s.text = std::string_view(codes).substr(static_cast<size_t>(pos), static_cast<size_t>(len));
      if (pdu_encode_submit(s).empty()) return false;
      pos += len;
    }
    return true;
  }
};

// Decodes one unit and builds its datagram; both steps must succeed, and both are timed.
struct DecodeJob {
  std::string pdu;
  bool run() const {
    PduDeliver msg;
    if (pdu_decode_deliver(pdu, SevenBitCode::gsm, &msg) != PduDecodeStatus::ok) return false;
    return !pdu_deliver_datagram(0, msg).empty();
  }
};

// A received unit from +15551234567 holding `text`, 7-bit or UCS2.
std::string deliver_unit(const std::string& codes, bool with_header) {
  std::vector<char> packed(2 * codes.size() + 3);
  // The 6-octet header is 48 bits, so one fill bit brings the text to the next septet boundary at
  // bit 49.
  pack_septets(codes.data(), static_cast<int>(codes.size()), with_header ? 1 : 0, packed.data(),
               static_cast<int>(packed.size()));
  char udl[3];
  // The length counts septets, the header taking 7 of them: 153 codes with a header give 160,
  // written A0. Two hex digits and the terminator fill udl.
  std::snprintf(udl, sizeof udl, "%02X", static_cast<int>(codes.size()) + (with_header ? 7 : 0));
  // 44 is 04 with the header-present bit set. The text ends with the OK of a modem reply, so the
  // decoder has to stop at the stated length.
  return std::string(with_header ? "44" : "04") + "0B915155214365F7" + "0000" + "62305021436500" + udl +
         (with_header ? "050003A70201" : "") + packed.data() + "\r\n\r\nOK\r\n";
}

// Here the length counts octets, two per character: 70 characters give 140, written 8C, the most
// one message carries.
std::string ucs2_unit(int chars) {
  std::string data;
  for (int i = 0; i < chars; ++i) data += i % 2 ? "0442" : "0435";
  char udl[3];
  std::snprintf(udl, sizeof udl, "%02X", 2 * chars);
  return "040B915155214365F7" "0008" "62305021436500" + std::string(udl) + data;
}

struct Case {
  std::string name;
  std::function<bool()> run;
};

std::vector<Case> make_cases() {
  const std::string one = sample_text(150);
  const std::string three = sample_text(440);
  const std::string one7 = to_7bit(one);
  const std::string three7 = to_7bit(three);
  // The jobs are shared because std::function copies its callable; copies of a case then use one
  // job.
  auto enc1 = std::make_shared<EncodeJob>(one);
  auto enc3 = std::make_shared<EncodeJob>(three);
  auto iso_to_7 = [](std::string iso) {
    return [iso]() { return !to_7bit(iso).empty(); };
  };
  auto from_7 = [](std::string codes) {
    return [codes]() {
      // The converter gets no output size, so the buffer must hold the longest result, one
      // character per code, and a terminator. It starts zeroed, so an empty result reads as
      // failure.
      std::vector<char> out(codes.size() + 1);
      convert_7bit_to_ISO(codes.data(), static_cast<int>(codes.size()), out.data(), SevenBitCode::gsm);
      return out[0] != '\0';
    };
  };
  // 160 characters become more than 160 codes because of the brackets, hence the cut to exactly
  // one full unit; the part with a header is cut to 153 likewise.
  const DecodeJob dec1{deliver_unit(to_7bit(sample_text(160)).substr(0, 160), false)};
  const DecodeJob decc{deliver_unit(to_7bit(sample_text(153)).substr(0, 153), true)};
  const DecodeJob decu{ucs2_unit(70)};
  return {
      {"PDU encoder, 1-span message", [enc1]() { return enc1->run(); }},
      {"PDU encoder, 3-span message", [enc3]() { return enc3->run(); }},
      {"ISO to 7-bit, 1-span message", iso_to_7(one)},
      {"ISO to 7-bit, 3-span message", iso_to_7(three)},
      {"7-bit to ISO, 1-span message", from_7(one7)},
      {"7-bit to ISO, 3-span message", from_7(three7)},
      {"PDU decoder, 1-span 7-bit", [dec1]() { return dec1.run(); }},
      {"PDU decoder, concatenated 7-bit part", [decc]() { return decc.run(); }},
      {"PDU decoder, UCS2 70 characters", [decu]() { return decu.run(); }},
  };
}

// Standard error to /dev/null while measuring; restored by the destructor.
class QuietStderr {
 public:
  // Works on the descriptor, not the stream, so whatever writes to descriptor 2 is silenced. If
  // /dev/null cannot be opened, standard error stays as it was.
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

#ifndef SMSGW_HAVE_BENCHMARK
// Without Google Benchmark: each case for about half a second.
void run_plain(const std::vector<Case>& cases) {
  using clock = std::chrono::steady_clock;
  for (const Case& c : cases) {
    long count = 0;
    bool ok = true;
    const auto start = clock::now();
    double elapsed = 0;
    {
      QuietStderr quiet;
      do {
        // The clock is read once per 100 runs to keep its cost out of the figure. c.run() stands
        // first so that it still runs after a failure.
        for (int i = 0; i < 100; ++i) ok = c.run() && ok;
        count += 100;
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
      } while (elapsed < 0.5);
    }
    // Divides by the time really taken, which may pass the half second by part of a batch.
    std::printf("%-40s %12.0f messages/s%s\n", c.name.c_str(), count / elapsed, ok ? "" : "  (FAILED)");
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Case> cases = make_cases();
  // Runs each case once before measuring, so that a broken case ends the program with 1 instead of
  // giving a figure.
  for (const Case& c : cases) {
    QuietStderr quiet;
    if (!c.run()) {
      // Goes to standard output because standard error is still redirected in this scope.
      std::fprintf(stdout, "codec_bench: case fails: %s\n", c.name.c_str());
      return 1;
    }
  }
#ifdef SMSGW_HAVE_BENCHMARK
  for (const Case& c : cases) {
    // Registration only stores the lambda; it runs later, in RunSpecifiedBenchmarks, and therefore
    // holds its own copy of run.
    benchmark::RegisterBenchmark(c.name.c_str(), [run = c.run](benchmark::State& state) {
      QuietStderr quiet;
      for (auto _ : state) benchmark::DoNotOptimize(run());
      state.counters["messages/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate);
    });
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
#else
  (void)argc;
  (void)argv;
  run_plain(cases);
#endif
  return 0;
}
