// The SMS-SUBMIT encoder: PDU_format_phonenumber, PDU_format_data and the
// pure builder behind them, against the appliance's own examples and
// published SUBMIT vectors.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "common/encoding.h"
#include "common/logging.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/mdmlink.h"
#include "mdmlink/pdu/pdu_codec.h"
#include "mdmlink/send/send_queue.h"
#include "mdmlink/send/span_marker.h"
#include "tests/common/sandbox_root.h"

namespace {

// The cast through unsigned char matters: tolower is undefined for negative values, which a byte
// above 0x7F gives where char is signed. Published vectors come in upper-case digits and pass
// through here before they are compared.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The alphabet repeats every 26 characters, so neighbouring positions differ and a cut that is off
// by one shows up in a comparison. The letters take one septet each, so length and septet count
// agree.
std::string repeat_text(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// Two digits and the terminator fit the four-byte buffer because the mask keeps the value to one
// octet.
std::string hex_octet_text(int value) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02x", value & 0xFF);
  return buf;
}

// Septets of packed hexadecimal user data, through the common unpacker.
std::string unpacked(const std::string& hex, int count, int offset) {
  // One byte more than the septets leaves room for a terminator. The result is built from the
  // count and not from the terminator, so a code 0 ("@") in the middle does not shorten it.
  std::vector<char> out(static_cast<size_t>(count) + 1);
  EXPECT_EQ(unpack_septets(hex.c_str(), count, offset, out.data(), count + 1), count) << hex;
  return std::string(out.data(), static_cast<size_t>(count));
}

// Holds one node and one text at a time: node() overwrites both, so a reference from an earlier
// call sees the new values. The usual order is node(), format(), next_span(), then format() again
// for the following span.
class PduEncode : public ::testing::Test {
 protected:
  // The device name turns up as tty[/dev/ttyS0] in the log lines that TraceLines looks for.
  void SetUp() override { mdm_set_log_device("/dev/ttyS0"); }

  // A node for one span of `text`; the spans are counted by the shared rule.
  sendqueue_node& node(const std::string& number, int enctype, const std::string& text, int combine = 0) {
    // The text is kept in the fixture because sms_text points into it; a pointer into the argument
    // would dangle once a temporary string is gone.
    text_ = text;
    // Clearing the node puts span_pos and last_span_len back to 0, so a case does not start where
    // the previous one stopped.
    std::memset(&node_, 0, sizeof node_);
    std::snprintf(node_.send_number, sizeof node_.send_number, "%s", number.c_str());
    node_.enctype = enctype;
    node_.sms_text = text_.data();
    node_.sms_len = static_cast<int>(text_.size());
    // The limits count units of sms_text: 160 septets, 140 bytes, or 280 hexadecimal digits, which
    // are again 140 octets. Encodings 2 and 3 both take the last one.
    node_.max_span_len = enctype == 0 ? 160 : enctype == 1 ? 140 : 280;
    node_.pdu_mode_status = 1;
    node_.pdu_combine_send = combine;
    // The reserve is what header or marker takes from each span. For 300 joined 7-bit characters
    // it is 7, which leaves 153 a span and gives 2 spans.
    node_.total_spans =
        span_count(enctype, node_.sms_len, node_.max_span_len, span_base_reserve(enctype, combine == 1));
    node_.span = 1;
    node_.span_pdu_ref = 5;
    return node_;
  }

  // PDU_format_data into a 511-byte buffer, as the sender calls it.
  std::string format(sendqueue_node& n, int* result = nullptr) {
    // The array is filled with X and the encoder is told of 511 bytes, so the terminator that the
    // string constructor relies on has to come from the encoder. Any result but 1 gives back an
    // empty string, which is how the refusal tests recognise it.
    char out[512];
    std::memset(out, 'X', sizeof out);
    const int r = p_.queue.PDU_format_data(out, 511, &n);
    if (result) *result = r;
    return r == 1 ? std::string(out) : std::string();
  }

  // Moves the node on to its next span, as the send loop does.
  void next_span(sendqueue_node& n) {
    // last_span_len is set by format(), so this must come after it. It counts units of the text
    // only, without header or marker.
    n.span_pos += n.last_span_len;
    ++n.span;
  }

  // Members are built in this order and destroyed in reverse, so the sandbox is there before the
  // process object and outlives it.
  testroot::SandboxRoot root_;
  MdmProcess p_;
  sendqueue_node node_{};
  std::string text_;
};

// ---- the appliance's examples -------------------------------------------------

TEST_F(PduEncode, SevenBitHi) {
  int r = 0;
  // Read in octets: 00 for no service centre, first octet 01, reference 00, 07 digits, type 81,
  // the digits swapped in pairs with f as fill, protocol 00, coding 00, 02 septets. "Hi" is 48 69:
  // the low bit of 69 moves to the top of 48, giving c8, and the rest is 34. The final 1a is
  // Ctrl-Z.
  EXPECT_EQ(format(node("5551234", 0, "Hi"), &r), "0001000781551532f4000002c834\x1a");
  EXPECT_EQ(r, 1);
  EXPECT_EQ(node_.last_span_len, 2);
  // "AT+CMGS" takes the octets after the service-centre part: 13.
  EXPECT_EQ(std::strlen("0001000781551532f4000002c834\x1a") / 2 - 1, 13u);
}

TEST_F(PduEncode, InternationalNumber) {
  // The plus sign is carried by the type octet, 91 in place of 81; the digit count stays 07.
  EXPECT_EQ(format(node("+5551234", 0, "Hi")), "0001000791551532f4000002c834\x1a");
}

TEST_F(PduEncode, NumberIsNormalisedFirst) {
  sendqueue_node& n = node("+49 (171) 555-1234", 0, "Hi");
  // Twelve digits remain, hence 0c, and an even count needs no fill digit. The cleaned number is
  // also written back into the node, as the next check shows.
  EXPECT_EQ(format(n), "0001000c91947151552143" "000002c834\x1a");
  EXPECT_STREQ(n.send_number, "+491715551234");
}

TEST_F(PduEncode, SingleSpanEncodings) {
  struct Case {
    const char* name;
    int enctype;
    std::string text;
    std::string pdu;
  };
  // Strings with a zero byte are built with an explicit length, or they would end there. The 8-bit
  // literal is split before "ABCDE" because a hexadecimal escape would swallow those letters. For
  // UCS2 the length octet counts octets, so 8 digits give 04, and the digits are copied with their
  // case.
  const std::vector<Case> cases = {
      {"8-bit, 10 bytes", 1, std::string("\x00\x01\x7f\x80\xff" "ABCDE", 10),
       "0001000781551532f40004" "0a" "00017f80ff4142434445"},
      {"UCS2, 2 characters", 2, "0442043E", "0001000781551532f40008" "04" "0442043E"},
      {"UCS2 enctype 3", 3, "00480069", "0001000781551532f40008" "04" "00480069"},
      {"7-bit with @ (code 0)", 0, std::string("a\0b", 3), "0001000781551532f40000" "03" "618018"},
      {"7-bit extension pair", 0, std::string("x\x1b<y", 4), "0001000781551532f40000" "04" "f80d2f0f"},
      {"empty 7-bit", 0, "", "0001000781551532f40000" "00"},
      {"160 septets", 0, repeat_text(160), ""},
  };
  for (const Case& c : cases) {
    const std::string pdu = format(node("5551234", c.enctype, c.text));
    // An empty expectation marks the 160-septet case, which is checked by decoding. Its 160
    // septets pack into 140 octets, so 280 digits follow the 24 before them, and then the Ctrl-Z.
    if (c.pdu.empty()) {
      EXPECT_EQ(pdu.substr(0, 24), "0001000781551532f40000a0") << c.name;
      EXPECT_EQ(pdu.size(), 24u + 280u + 1u) << c.name;
      EXPECT_EQ(unpacked(pdu.substr(24, 280), 160, 0), c.text) << c.name;
    } else {
      EXPECT_EQ(pdu, c.pdu + "\x1a") << c.name;
    }
  }
}

TEST_F(PduEncode, OddAndEvenNumbers) {
  struct Case {
    const char* number;
    const char* address;
  };
  // Each address is the digit count, the type octet and the swapped digits. The count leaves out
  // both the plus sign and the fill: "+4915551234567" has 13 digits, so 0d, and its last octet is
  // f7.
  const std::vector<Case> cases = {
      {"1", "0181f1"},
      {"12", "028121"},
      {"800123456", "098108103254f6"},
      {"+46708251358", "0b916407281553f8"},
      {"+4915551234567", "0d91945155214365f7"},
  };
  for (const Case& c : cases) {
    const std::string pdu = format(node(c.number, 0, "Hi"));
    // The first six digits are the service centre, first octet and reference; the address starts
    // after them.
    EXPECT_EQ(pdu.substr(6, std::strlen(c.address)), c.address) << c.number;
  }
}

// 300 7-bit characters joined with a header, reference 5.
TEST_F(PduEncode, TwoSpansJoined) {
  const std::string text = repeat_text(300);
  sendqueue_node& n = node("5551234", 0, text, 1);
  ASSERT_EQ(n.total_spans, 2);
  const std::string first = format(n);
  EXPECT_EQ(first.substr(0, 24), "0041000781551532f40000a0");  // first octet 41, UDL 153 + 7
  // Header of 05 octets: element 00 with 03 octets of data, which are reference 05, total 02 and
  // number 01. Its six octets are 48 bits; one fill bit makes 49, which is the seven septets
  // counted in the length.
  EXPECT_EQ(first.substr(24, 12), "050003050201");
  EXPECT_EQ(n.last_span_len, 153);
  // The text is packed from bit offset 1 of the octet after the header.
  EXPECT_EQ(unpacked(first.substr(36, first.size() - 37), 153, 1), text.substr(0, 153));
  EXPECT_EQ(first.back(), '\x1a');

  // The remaining 147 characters start at position 153, which the node reaches only through this
  // step.
  next_span(n);
  const std::string second = format(n);
  EXPECT_EQ(second.substr(0, 24), "0041000781551532f400009a");  // 147 + 7
  EXPECT_EQ(second.substr(24, 12), "050003050202");
  EXPECT_EQ(n.last_span_len, 147);
  EXPECT_EQ(unpacked(second.substr(36, second.size() - 37), 147, 1), text.substr(153));
}

TEST_F(PduEncode, HeaderFillBitLiteral) {
  // Spans of five characters: header, then "hello" from bit offset 1.
  sendqueue_node& n = node("5551234", 0, "hellohellohello", 1);
  // Overrides the limit that node() set, so the total it counted no longer holds and is worked out
  // again on the next line.
  n.max_span_len = 12;  // five characters beside the header's seven septets
  n.total_spans = span_count(0, 15, 12, span_base_reserve(0, true));
  ASSERT_EQ(n.total_spans, 3);
  for (const char* header : {"050003050301", "050003050302", "050003050303"}) {
    // Packed from bit 0, "hello" is e8329bfd06. Shifted up by the one fill bit it becomes
    // d06536fb0d, the same in all three spans, while only the header's last octet changes.
    EXPECT_EQ(format(n), std::string("0041000781551532f40000" "0c") + header + "d06536fb0d" "\x1a");
    next_span(n);
  }
}

TEST_F(PduEncode, TwoSpansWithMarkers) {
  const std::string text = repeat_text(300);
  sendqueue_node& n = node("5551234", 0, text, 0);
  ASSERT_EQ(n.total_spans, 2);
  const std::string first = format(n);
  EXPECT_EQ(first.substr(0, 24), "0001000781551532f40000a0");  // first octet 01, 154 + 6
  // A marker is ordinary text: it is packed with the rest from bit 0, and the first octet stays 01
  // because there is no header to announce.
  EXPECT_EQ(unpacked(first.substr(24, first.size() - 25), 160, 0), "(1of2)" + text.substr(0, 154));
  next_span(n);
  const std::string second = format(n);
  EXPECT_EQ(second.substr(0, 24), "0001000781551532f4000098");  // 146 + 6
  EXPECT_EQ(unpacked(second.substr(24, second.size() - 25), 152, 0), "(2of2)" + text.substr(154));
}

// An escape pair across a span boundary moves whole to the next span, joined
// or marked: every span's user data decodes to whole characters, and the
// spans rejoin to the text exactly.
TEST_F(PduEncode, EscapePairsStayWholeAcrossSpans) {
  struct Case {
    const char* name;
    int combine;
    std::string text;
    std::vector<int> lengths;  // text septets per span
  };
  const std::string pair = "\x1b<";  // "["
  // In the joined case a cut at 153 would end on the escape byte, so the first span stops at 152.
  // The pair opens the second span, which takes 153, and one character is left: 306 characters
  // need three spans where the length alone would give two.
  const Case cases[] = {
      {"joined", 1, std::string(152, 'a') + pair + std::string(152, 'b'), {152, 153, 1}},
      {"marked", 0, std::string(153, 'a') + pair + std::string(100, 'b'), {153, 102}},
      {"no pair on the boundary", 0, std::string(152, 'a') + pair + std::string(100, 'b'), {154, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sendqueue_node& n = node("5551234", 0, c.text, c.combine);
    // node() counts by length alone. The count from the text also sees the pairs, whose shorter
    // spans can require one more.
    n.total_spans = span_count(0, c.text, 160, span_base_reserve(0, c.combine == 1));
    ASSERT_EQ(n.total_spans, static_cast<int>(c.lengths.size()));
    std::string joined;
    for (int len : c.lengths) {
      const std::string pdu = format(n);
      ASSERT_FALSE(pdu.empty());
      EXPECT_EQ(n.last_span_len, len);
      // With this seven-digit number the length octet stands at digit 22 and the user data starts
      // at 24. Taking 25 from the size also drops the Ctrl-Z.
      const int udl = hex_pair_value(pdu.c_str() + 22);
      const std::string data = pdu.substr(24, pdu.size() - 25);
      std::string text;
      if (c.combine == 1) {
        EXPECT_EQ(udl, len + 7);
        EXPECT_EQ(data.substr(0, 12), "050003" "05" + hex_octet_text(n.total_spans) + hex_octet_text(n.span));
        text = unpacked(data.substr(12), len, 1);
      } else {
        EXPECT_EQ(udl, len + 6);
        const std::string marked = unpacked(data, udl, 0);
        EXPECT_EQ(marked.substr(0, 6), "(" + std::to_string(n.span) + "of" + std::to_string(n.total_spans) + ")");
        text = marked.substr(6);
      }
      EXPECT_NE(text.back(), '\x1b') << "span " << n.span;
      joined += text;
      next_span(n);
    }
    EXPECT_EQ(joined, c.text);
  }
}

TEST_F(PduEncode, MultiSpanEightBitAndUcs2) {
  struct Case {
    const char* name;
    int enctype;
    int combine;
    int length;
    std::string head;     // through the user data length
    std::string prefix;   // header or marker
    int text_chars;       // hexadecimal digits of text in the first span
  };
  // 8-bit spans hold 140 - 6 = 134 bytes, or 268 digits. UCS2 keeps back 24 digits in both modes,
  // leaving 256 digits or 128 octets; the six-octet header then gives length 86, and the
  // twelve-octet marker gives 8c.
  const std::vector<Case> cases = {
      {"8-bit joined", 1, 1, 141, "0041000781551532f400048c", "050003050201", 268},
      {"8-bit marked", 1, 0, 141, "0001000781551532f400048c", "28316f663229", 268},
      {"UCS2 joined", 2, 1, 300, "0041000781551532f4000886", "050003050201", 256},
      {"UCS2 marked", 2, 0, 300, "0001000781551532f400088c", "0028" "0031" "006F0066" "0032" "0029", 256},
  };
  for (const Case& c : cases) {
    std::string text;
    if (c.enctype == 1) {
      text = repeat_text(c.length);
    } else {
      for (int i = 0; i < c.length / 4; ++i) text += "04" + std::string(1, "0123456789ABCDEF"[i % 16]) + "1";
    }
    sendqueue_node& n = node("5551234", c.enctype, text, c.combine);
    ASSERT_EQ(n.total_spans, 2) << c.name;
    const std::string pdu = format(n);
    EXPECT_EQ(pdu.substr(0, 24), c.head) << c.name;
    EXPECT_EQ(pdu.substr(24, c.prefix.size()), c.prefix) << c.name;
    const std::string data = pdu.substr(24 + c.prefix.size(), pdu.size() - 25 - c.prefix.size());
    EXPECT_EQ(static_cast<int>(data.size()), c.text_chars) << c.name;
    if (c.enctype == 2) {
      EXPECT_EQ(data, text.substr(0, 256)) << c.name;
    } else {
      std::vector<char> raw(200);
      ASSERT_EQ(hex_to_bytes(data.c_str(), 268, raw.data(), 200), 134);
      EXPECT_EQ(std::string(raw.data(), 134), text.substr(0, 134)) << c.name;
    }
  }
}

// ---- published SUBMIT vectors ------------------------------------------------

// A published SUBMIT as this encoder writes it: service-centre part "00",
// first octet 01, no validity period.
std::string as_own_submit(const std::string& published) {
  // Rewrites the published digits in place of decoding them, so the comparison does not depend on
  // the code under test beyond hex_pair_value.
  const std::string v = lower(published);
  size_t p = 2 + 2 * static_cast<size_t>(hex_pair_value(v.c_str()));  // service-centre part
  const int first = hex_pair_value(v.c_str() + p);
  // From p on come the first octet, the reference, the digit count and the type, two digits each.
  // Nine address digits occupy five octets, so the count is rounded up to even.
  const int digits = hex_pair_value(v.c_str() + p + 4);
  const size_t address_end = p + 8 + 2 * static_cast<size_t>((digits + 1) / 2);
  // Bits 0x18 of the first octet tell the validity format: 0x10 is relative and takes one octet,
  // the other nonzero values take seven, and zero means none. First octet 11 therefore drops two
  // digits.
  const size_t vp = (first & 0x18) == 0x10 ? 2 : (first & 0x18) ? 14 : 0;
  return "0001" + v.substr(p + 2, address_end + 4 - (p + 2)) + v.substr(address_end + 4 + vp);
}

TEST_F(PduEncode, PublishedSubmitVectors) {
  struct Case {
    const char* name;
    const char* published;
    const char* number;
    int enctype;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"7-bit, international", "0011000B916407281553F80000AA0AE8329BFD4697D9EC37", "+46708251358", 0, "hellohello"},
      {"9-digit national, 7-bit", "038121431100098108103254F60000FF0631D98C56B301", "800123456", 0, "123456"},
      {"9-digit national, UCS2", "038121431100098108103254F60008FF0C003100320033003400350036", "800123456", 2,
       "003100320033003400350036"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format(node(c.number, c.enctype, c.text)), as_own_submit(c.published) + "\x1a") << c.name;
  }
  // Checks the rewriting helper against a literal, so that a mistake in it cannot hide in the
  // comparisons above.
  EXPECT_EQ(as_own_submit("0011000B916407281553F80000AA0AE8329BFD4697D9EC37"),
            "0001000b916407281553f800000ae8329bfd4697d9ec37");
}

// ---- ten spans and more ------------------------------------------------------

// Every span of a long message carries its true marker and no text is lost.
TEST_F(PduEncode, TenOrMoreSpansKeepMarkersAndText) {
  struct Case {
    int enctype, combine, length;
  };
  // The last length is chosen at an edge: 99 spans of 152 hold 15048 characters. One more needs
  // three-digit totals, whose ten-character marker leaves 150 a span, and so 101 spans.
  const std::vector<Case> cases = {{0, 0, 1600}, {1, 0, 1500}, {2, 0, 2600}, {0, 1, 1600}, {0, 0, 15049}};
  for (const Case& c : cases) {
    std::string text;
    if (c.enctype == 2) {
      for (int i = 0; i < c.length / 4; ++i) text += "00" + std::string(1, "4567"[i % 4]) + "1";
    } else {
      text = repeat_text(c.length);
    }
    sendqueue_node& n = node("5551234", c.enctype, text, c.combine);
    ASSERT_GE(n.total_spans, 10);
    std::string rejoined;
    for (int span = 1; span <= n.total_spans; ++span) {
      int r = 0;
      const std::string pdu = format(n, &r);
      ASSERT_EQ(r, 1) << "span " << span;
      const int udl = hex_pair_value(pdu.c_str() + 22);
      const std::string ud = pdu.substr(24, pdu.size() - 25);
      std::string content;  // marker or header stripped below
      if (c.combine) {
        char header[32];
        std::snprintf(header, sizeof header, "050003%02x%02x%02x", 5, n.total_spans, span);
        ASSERT_EQ(ud.substr(0, 12), header);
        // The length octet includes the header's seven septets; the text behind it starts at bit
        // 1.
        content = unpacked(ud.substr(12), udl - 7, 1);
      } else {
        const std::string marker = span_marker(c.enctype, span, n.total_spans);
        std::string all;
        if (c.enctype == 0) {
          all = unpacked(ud, udl, 0);
        } else if (c.enctype == 1) {
          std::vector<char> raw(200);
          ASSERT_EQ(hex_to_bytes(ud.c_str(), static_cast<int>(ud.size()), raw.data(), 200), udl);
          all.assign(raw.data(), static_cast<size_t>(udl));
        } else {
          all = ud;
          ASSERT_EQ(static_cast<int>(ud.size()), 2 * udl);
        }
        ASSERT_EQ(all.substr(0, marker.size()), marker) << "span " << span;
        content = all.substr(marker.size());
      }
      ASSERT_LE(udl, c.enctype == 0 ? 160 : 140);
      rejoined += content;
      next_span(n);
    }
    EXPECT_EQ(rejoined, text) << "enctype " << c.enctype << " length " << c.length;
  }
  // The visible markers read as decimal numbers.
  sendqueue_node& n = node("5551234", 0, repeat_text(1600));
  n.span = 10;
  // Puts the node directly on the tenth span. With 11 spans the widest marker has eight
  // characters, so each of the nine spans before took 152.
  n.span_pos = 9 * 152;
  EXPECT_EQ(unpacked(format(n).substr(24, 16), 8, 0), "(10of11)");
}

// ---- refusals -------------------------------------------------------------------

TEST_F(PduEncode, OutputSizeAndBufferLimits) {
  char out[600];
  std::memset(out, 'X', sizeof out);
  // 200 bytes is the smallest output accepted, even for a message far shorter than that; 199 is
  // refused before the length of the text matters.
  EXPECT_EQ(p_.queue.PDU_format_data(out, 199, &node("5551234", 0, "Hi")), -1);
  EXPECT_EQ(p_.queue.PDU_format_data(out, 200, &node("5551234", 0, "Hi")), 1);
  // A full span does not fit 200 bytes: refused, nothing written past them.
  std::memset(out, 'X', sizeof out);
  EXPECT_EQ(p_.queue.PDU_format_data(out, 200, &node("5551234", 0, repeat_text(160))), -1);
  // The full span would need 305 characters. The X bytes beyond the stated size show that the
  // refusal left them alone.
  for (int i = 200; i < 600; ++i) ASSERT_EQ(out[i], 'X') << i;
  EXPECT_EQ(p_.queue.PDU_format_data(out, 511, &node("5551234", 0, repeat_text(160))), 1);
}

TEST_F(PduEncode, NumberRefusals) {
  int r = 0;
  // The number has seven digits, over the limit of five. A refused number gives 0, unlike the -1
  // for a buffer or span that does not fit. At a limit of seven the same digits with a plus sign
  // pass.
  p_.dialing.intl_max_digits = 5;
  EXPECT_EQ(format(node("5551234", 0, "Hi"), &r), "");
  EXPECT_EQ(r, 0);
  EXPECT_NE(root_.syslog().find("faillog: [FAILED TO] : 5551234 : [MSG] : International messaging is disabled, "
                                "message cannot be sent."),
            std::string::npos)
      << root_.syslog();
  p_.dialing.intl_max_digits = 7;
  EXPECT_EQ(format(node("+5551234", 0, "Hi"), &r).substr(0, 4), "0001");
  p_.dialing.intl_max_digits = 0;
  EXPECT_EQ(format(node("no digits", 0, "Hi"), &r), "");
  EXPECT_EQ(r, 0);
}

TEST_F(PduEncode, SpansTheHeaderCannotNumber) {
  sendqueue_node& n = node("5551234", 0, repeat_text(300), 1);
  // The header gives the total one octet, so 255 is the largest it can carry. Only the count is
  // changed here; the text still has 300 characters.
  n.total_spans = 256;
  int r = 0;
  format(n, &r);
  EXPECT_EQ(r, -1);
  n.total_spans = 255;
  format(n, &r);
  EXPECT_EQ(r, 1);
}

TEST_F(PduEncode, SpanOutsideTheText) {
  sendqueue_node& n = node("5551234", 0, "Hi");
  int r = 0;
  // The text has two characters, so position 3 lies beyond its end and -1 before its start.
  // Position 2 is still valid and has nothing left to send.
  for (int pos : {3, -1}) {  // refused, never a read outside the text
    n.span_pos = pos;
    format(n, &r);
    EXPECT_EQ(r, -1) << pos;
  }
  n.span_pos = 2;  // at the end: an empty span
  EXPECT_EQ(format(n), "0001000781551532f4000000\x1a");
}

// ---- the phone-number formatter ---------------------------------------------

TEST_F(PduEncode, PhoneNumberFormatter) {
  struct Case {
    const char* number;
    int size;
    int result;
    const char* out;
  };
  // The size must be at least the digit count plus two. Seven digits use it fully, with a fill
  // digit and the terminator, so 9 passes and 8 fails. Six digits need no fill, yet 7 is refused
  // and 8 passes.
  const std::vector<Case> cases = {
      {"5551234", 9, 1, "551532f4"}, {"5551234", 8, -1, ""},  {"+5551234", 9, 1, "551532f4"},
      {"123456", 8, 1, "214365"},    {"123456", 7, -1, ""},   {"", 2, 1, ""},
  };
  for (const Case& c : cases) {
    char out[32];
    std::memset(out, 'X', sizeof out);
    EXPECT_EQ(PDU_format_phonenumber(c.number, out, c.size), c.result) << c.number << " " << c.size;
    if (c.result == 1) {
      EXPECT_STREQ(out, c.out) << c.number;
    }
  }
}

TEST_F(PduEncode, TraceLines) {
  root_.write("/var/config/general_conf", "log_level=5\n");
  // The level is written to the configuration first and the logger reset after it, so that the
  // trace lines appear in the log.
  logger_reset_for_tests();
  format(node("+5551234", 0, repeat_text(300), 1));
  const std::string log = root_.syslog();
  for (const char* line :
       {"PDU_format_phonenumber: tty[/dev/ttyS0]: Found leading + sign in phone number. Skip plus sign.",
        "PDU_format_phonenumber: tty[/dev/ttyS0]: formated_number: [551532f4]",
        "PDU_format_data: tty[/dev/ttyS0]: Found leading + sign in phone number. Reduce number length.",
        "PDU_format_data: tty[/dev/ttyS0]: Multi-span message. Spans: 1, Total Spans: 2",
        "PDU_format_data: tty[/dev/ttyS0]: Use UDH to combine spans.",
        "PDU_format_data: tty[/dev/ttyS0]: Format message for PDU send. span_pos: [NULL]",
        "PDU_format_data: tty[/dev/ttyS0]: pdu_combine_send: 1"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

}  // namespace
