// The simulated modem's message commands, in both formats, driven through the
// pseudo-terminal; submitted units are checked against published examples and
// the units it builds are taken apart by a decoder of this file's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/tools/line_helper.h"

namespace {

// ---- an independent SMS-DELIVER decoder (3GPP TS 23.040 9.2.2.1) -----------

struct Delivered {
  // The two addresses get a leading "+" only when their type octet is 0x91, and the timestamp is
  // kept in the modem's own text form, so all three compare directly with what a test injected.
  std::string sca, oa, scts;
  // udl is the raw length octet: it counts septets for 7-bit data and octets otherwise, and in
  // both cases it includes the user data header.
  int tooa = 0, fo = 0, pid = 0, dcs = 0, udl = 0;
  // Header elements without the leading length octet, so 05 00 03 07 02 02 is kept as 00 03 07 02
  // 02.
  std::vector<uint8_t> udh;
  std::vector<int> septets;  // 7-bit
  std::vector<uint8_t> octets;  // 8-bit / UCS2
};

// Accepts hexadecimal digits of either case: setting bit 0x20 turns 'B' into 'b', which gives 1 +
// 10 = 11. Other characters are not detected and give meaningless values.
int nib(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Takes the digits in pairs; a single digit left over at the end is dropped without an error.
std::vector<uint8_t> bytes_of(const std::string& hex) {
  std::vector<uint8_t> b;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(static_cast<uint8_t>(nib(hex[i]) * 16 + nib(hex[i + 1])));
  return b;
}

// Telephone digits are stored two to an octet with the low half first, so 94 71 reads "4917". The
// digits argument counts half-octets, and a half of 15 is the filler of an odd-length number and
// ends the result early.
std::string semi_octets(const std::vector<uint8_t>& b, size_t at, size_t digits) {
  std::string s;
  for (size_t i = 0; i < digits; ++i) {
    int d = (b[at + i / 2] >> (i % 2 ? 4 : 0)) & 15;
    if (d == 15) break;
    s.push_back(static_cast<char>('0' + d));
  }
  return s;
}

// Walks the unit once with p as the cursor, so the fields must be read in exactly this order. It
// returns false for an empty unit, for another message type and for user data that does not end
// where the unit ends; fields already filled in stay set then.
bool decode_deliver(const std::string& hex, Delivered* m) {
  std::vector<uint8_t> b = bytes_of(hex);
  if (b.empty()) return false;
  size_t p = 0;
  // The service centre length counts octets including the type octet. A length of 7 therefore
  // leaves 6 octets or 12 half-octets, which hold the 11 digits of 15550009999 and one filler.
  size_t sl = b[p++];
  if (sl) m->sca = (b[p] == 0x91 ? "+" : "") + semi_octets(b, p + 1, (sl - 1) * 2);
  p += sl;
  m->fo = b[p++];
  // The two lowest bits of the first octet give the message type, and 0 is a delivery.
  if ((m->fo & 3) != 0) return false;
  // Unlike the service centre length, this one counts digits without the type octet or filler. The
  // step past the number rounds up: 10 digits take 5 octets, 11 digits take 6.
  size_t digits = b[p++];
  m->tooa = b[p++];
  m->oa = (m->tooa == 0x91 ? "+" : "") + semi_octets(b, p, digits);
  p += (digits + 1) / 2;
  m->pid = b[p++];
  m->dcs = b[p++];
  char ts[32];
  // Timestamp octets have their decimal digits swapped: 0x62 gives 2 * 10 + 6 = 26.
  auto sw = [&](size_t i) { return (b[p + i] & 15) * 10 + (b[p + i] >> 4); };
  // The zone octet is swapped too, but bit 3 of its low half is the sign and must be masked out of
  // the tens. 0x40 prints as +04 and 0x88 as -08.
  snprintf(ts, sizeof ts, "%02d/%02d/%02d,%02d:%02d:%02d%c%02d", sw(0), sw(1), sw(2), sw(3), sw(4), sw(5),
           (b[p + 6] & 8) ? '-' : '+', (b[p + 6] & 7) * 10 + (b[p + 6] >> 4));
  m->scts = ts;
  p += 7;
  m->udl = b[p++];
  size_t hdr_octets = 0;
  // Bit 0x40 announces a user data header. Its length octet does not count itself, hence the 1
  // added to get the octets to skip.
  if (m->fo & 0x40) {
    hdr_octets = b[p] + 1u;
    m->udh.assign(b.begin() + p + 1, b.begin() + p + hdr_octets);
  }
  if ((m->dcs & 0x0C) == 0) {
    // Text after a header starts on a septet boundary. A 6-octet header is 48 bits, so (48 + 6) /
    // 7 = 7 septets are skipped, which is 49 bits with one fill bit. Without a header the result
    // is 0.
    size_t skip = (hdr_octets * 8 + 6) / 7;  // septets taken by the header and its fill
    // Bit positions count from the start of the user data, header included, because the septet
    // grid starts there. Septets that fall inside the header are unpacked as well and then
    // discarded.
    for (int i = 0; i < m->udl; ++i) {
      size_t bit = static_cast<size_t>(i) * 7;
      int v = 0;
      for (int k = 0; k < 7; ++k, ++bit)
        if (b[p + bit / 8] >> (bit % 8) & 1) v |= 1 << k;
      if (static_cast<size_t>(i) >= skip) m->septets.push_back(v);
    }
  } else {
    m->octets.assign(b.begin() + p + hdr_octets, b.end());
  }
  // Checks that the announced length matches the octets present. For 19 septets that is (133 + 7)
  // / 8 = 17 octets; for other codings the length is already in octets.
  return p + ((m->dcs & 0x0C) == 0 ? (m->udl * 7 + 7) / 8 : m->udl) == b.size();
}

// Copies septet values as characters, which is right only where the GSM alphabet agrees with
// ASCII, as for letters, digits, space and "?". It would not do for "@", which is 0 in that
// alphabet.
std::string ascii_of(const std::vector<int>& septets) {
  std::string s;
  for (int v : septets) s.push_back(static_cast<char>(v));
  return s;
}

// ---- fixture ------------------------------------------------------------

class Gsmsim : public ::testing::Test {
 protected:
  // The simulator and the line both use box_, so the members must stay declared in the order box_,
  // sim_, line_: that order, not this list, decides construction, and destruction runs the other
  // way.
  Gsmsim() : sim_(box_), line_(box_.path("/dev/ttyS0")) {}

  // Tests call this first to choose the format, 1 for text and 0 for PDU. The answer to ATE0 is
  // not compared because echo may still be on and would precede it; the later answers are compared
  // exactly. A failed ASSERT here leaves only this helper, not the calling test.
  void setup(int cmgf) {
    ASSERT_TRUE(line_.ok());
    line_.cmd("ATE0");
    ASSERT_EQ(line_.cmd("AT+CMGF=" + std::to_string(cmgf)), "\r\nOK\r\n");
    ASSERT_EQ(line_.cmd("AT+CSDH=1"), "\r\nOK\r\n");
    ASSERT_EQ(line_.cmd("AT+CNMI=2,2,0,0,0"), "\r\nOK\r\n");
  }
  // Runs AT+CMGS: command, prompt, body with its terminator; returns the final answer.
  std::string send(const std::string& command, const std::string& body, char end = 0x1A) {
    std::string prompt = line_.cmd(command);
    // A refusal in place of the prompt is returned behind a marker text, so callers search the
    // result for an error code instead of comparing it whole.
    if (prompt != "\r\n> ") return "no prompt: " + prompt;
    line_.write_raw(body + std::string(1, end) + "\r");
    // With another terminator, such as escape, no final answer is required; whatever arrives in
    // the short wait is returned.
    if (end != 0x1A) return line_.read_until("OK", 0.5);
    return line_.read_final(5);
  }
  // Reads an unsolicited result and the data line after it.
  std::string unsolicited(const std::string& prefix, double timeout = 5, bool data_line = true) {
    // Returns the text from the prefix onwards without the closing line end, or an empty string if
    // the prefix does not arrive in time. Anything received before the prefix is dropped.
    std::string got = line_.read_until(prefix, timeout);
    size_t p = got.find(prefix);
    if (p == std::string::npos) return "";
    // Reading stops at the prefix, so the rest of the header and the data line may still be under
    // way. The loop reads on until one line end is there, or two with a data line, and gives up
    // when nothing more comes.
    for (;;) {
      size_t first = got.find("\r\n", p);
      if (first != std::string::npos && (!data_line || got.find("\r\n", first + 2) != std::string::npos)) break;
      std::string more = line_.read_until("\r\n", 2);
      if (more.empty()) break;
      got += more;
    }
    size_t first = got.find("\r\n", p);
    if (!data_line) return got.substr(p, first - p);
    size_t second = got.find("\r\n", first + 2);
    return got.substr(p, second - p);
  }
  std::string field(const std::string& sent_line, const std::string& key) {
    // The space in front keeps "da" from matching inside "toda=", and the equals sign keeps it
    // from matching "data=".
    size_t p = sent_line.find(" " + key + "=");
    if (p == std::string::npos) p = sent_line.compare(0, key.size() + 1, key + "=") == 0 ? std::string::npos - 1 : p;
    if (p == std::string::npos) return "<none>";
    size_t start = sent_line.find('=', p + 1) + 1;
    // Message text can contain spaces, so "text" runs to the end of the line and must be the last
    // field; other values stop at the next space.
    size_t end = key == "text" ? sent_line.size() : sent_line.find(' ', start);
    return sent_line.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  // The simulator lists sent messages one per line. With a single message there is no line break
  // and the whole answer is that message.
  std::string last_sent() {
    std::string all = sim_.command("sent");
    size_t nl = all.rfind('\n');
    return nl == std::string::npos ? all : all.substr(nl + 1);
  }

  harness::Sandbox box_{50};
  harness::Simulator sim_;
  linetest::Line line_;
};

// ---- submitted units ----------------------------------------------------

TEST_F(Gsmsim, DecodesPublishedSubmitUnits) {
  setup(0);
  struct Row {
    const char* pdu;
    // Octets of the unit without the service centre part, as AT+CMGS wants it. The first unit has
    // 14 octets, one of them the zero service centre length, so 13; the third has 23, less 4 for
    // the service centre, so 19.
    int length;
    const char* da;
    // Address type in decimal: 129 is 0x81, and 145 is 0x91, the international form that is
    // reported with a "+".
    const char* toda;
    const char* dcs;
    const char* text;
  };
  const Row rows[] = {
      // The modem process's own unit for "Hi" to 5551234.
      {"0001000781551532f4000002c834", 13, "5551234", "129", "0", "Hi"},
      {"0011000B916407281553F80000AA0AE8329BFD4697D9EC37", 23, "+46708251358", "145", "0", "hellohello"},
      {"038121431100098108103254F60000FF0631D98C56B301", 19, "800123456", "129", "0", "123456"},
      {"038121431100098108103254F60008FF0C003100320033003400350036", 25, "800123456", "129", "8", "123456"},
  };
  for (const Row& r : rows) {
    std::string a = send("AT+CMGS=" + std::to_string(r.length), r.pdu);
    EXPECT_NE(a.find("+CMGS: "), std::string::npos) << r.pdu << ": " << a;
    EXPECT_NE(a.find("OK"), std::string::npos);
    std::string s = last_sent();
    EXPECT_EQ(field(s, "mode"), "pdu");
    EXPECT_EQ(field(s, "da"), r.da) << s;
    EXPECT_EQ(field(s, "toda"), r.toda) << s;
    EXPECT_EQ(field(s, "dcs"), r.dcs) << s;
    EXPECT_EQ(field(s, "text"), r.text) << s;
  }
}

TEST_F(Gsmsim, ConcatenatedSubmitKeepsReferenceTotalSequenceAndFillBit) {
  setup(0);
  // Header 050003 05 02 01, then "Hello" packed from bit offset 1 after it.
  std::vector<int> septets = {'H', 'e', 'l', 'l', 'o'};
  // The length octet 05 counts the five that follow, making 6 octets or 48 bits in all.
  std::vector<uint8_t> ud = {0x05, 0x00, 0x03, 0x05, 0x02, 0x01};
  // Text must start at a multiple of 7 bits. The next one after 48 is 49, hence the single fill
  // bit.
  size_t bit = 6 * 8 + 1;
  // The buffer must have its full size and zero bits before the loop sets bits in it: (49 + 35 +
  // 7) / 8 = 11 octets.
  ud.resize((bit + septets.size() * 7 + 7) / 8, 0);
  for (int s : septets)
    for (int k = 0; k < 7; ++k, ++bit)
      if (s >> k & 1) ud[bit / 8] |= static_cast<uint8_t>(1 << (bit % 8));
  char hdr[64];
  // First octet 41 is a submit with the header flag. The length that ends this part counts
  // septets, 7 for header and fill plus 5 for the text, so 0c.
  snprintf(hdr, sizeof hdr, "0041000781551532f40000%02x", static_cast<int>(7 + septets.size()));
  std::string pdu = hdr;
  for (uint8_t b : ud) {
    char x[3];
    snprintf(x, sizeof x, "%02x", b);
    pdu += x;
  }
  // 12 octets up to the length and 11 of user data make 23; the zero service centre octet is not
  // counted, so 22 is announced.
  int length = static_cast<int>(pdu.size() / 2 - 1);
  EXPECT_NE(send("AT+CMGS=" + std::to_string(length), pdu).find("+CMGS:"), std::string::npos);
  std::string s = last_sent();
  EXPECT_EQ(field(s, "ref"), "5");
  EXPECT_EQ(field(s, "total"), "2");
  EXPECT_EQ(field(s, "seq"), "1");
  EXPECT_EQ(field(s, "udh"), "0003050201");
  EXPECT_EQ(field(s, "text"), "Hello");
}

TEST_F(Gsmsim, RefusesWrongLengthAndAbortsOnEscape) {
  setup(0);
  // The two refusals cover both directions: first the command announces one octet more than the
  // correct unit has, then the unit itself is one octet short of a correct announcement.
  EXPECT_NE(send("AT+CMGS=14", "0001000781551532f4000002c834").find("+CMS ERROR: 304"), std::string::npos);
  EXPECT_NE(send("AT+CMGS=13", "0001000781551532f4000002c8").find("+CMS ERROR: 304"), std::string::npos);
  EXPECT_EQ(send("AT+CMGS=13", "0001000781551532f4000002c834", 0x1B).find("+CMGS"), std::string::npos);
  // Neither the refused units nor the aborted one, which was valid, may have been recorded as
  // sent.
  EXPECT_EQ(sim_.command("sent"), "");
  // The line is back in command state after the abort.
  EXPECT_EQ(line_.cmd("AT"), "\r\nOK\r\n");
}

TEST_F(Gsmsim, TextModeSendInEachEncoding) {
  setup(1);
  struct Row {
    const char* cscs;
    const char* csmp;
    const char* body;
    const char* alphabet;
    const char* text;
    const char* data;
  };
  // The last value of AT+CSMP is the data coding, and it decides how the body is read: coding 4
  // takes hexadecimal octets even with the GSM character set, coding 8 four digits per character,
  // and coding 0 with HEX two. The expected data is one octet per 7-bit character, not packed
  // septets.
  const Row rows[] = {
      {"PCCP437", "AT+CSMP=1,167,0,0", "(1of2)Hello", "7bit", "(1of2)Hello", "28316F66322948656C6C6F"},
      {"GSM", "AT+CSMP=1,167,0,4", "414243", "8bit", "", "414243"},
      {"HEX", "AT+CSMP=1,167,0,8", "00480069", "ucs2", "Hi", "00480069"},
      {"HEX", "AT+CSMP=1,167,0,0", "4869", "7bit", "Hi", "4869"},
  };
  for (const Row& r : rows) {
    ASSERT_EQ(line_.cmd(std::string("AT+CSCS=\"") + r.cscs + "\""), "\r\nOK\r\n");
    ASSERT_EQ(line_.cmd(r.csmp), "\r\nOK\r\n");
    // The modem process ends the command with two carriage returns.
    line_.write_raw("AT+CMGS=5551234\r");
    // The empty command makes send supply the second carriage return and check for the prompt that
    // the command written above has caused.
    std::string a = send("", r.body);
    EXPECT_NE(a.find("+CMGS: "), std::string::npos) << r.body << ": " << a;
    std::string s = last_sent();
    EXPECT_EQ(field(s, "mode"), "text");
    EXPECT_EQ(field(s, "da"), "5551234");
    EXPECT_EQ(field(s, "alphabet"), r.alphabet) << s;
    EXPECT_EQ(field(s, "data"), r.data) << s;
    // An empty text marks the 8-bit row, for which only the data is compared.
    if (*r.text) {
      EXPECT_EQ(field(s, "text"), r.text) << s;
    }
  }
}

// ---- received messages --------------------------------------------------

TEST_F(Gsmsim, TextModeCmtCarriesAllHeaderValues) {
  setup(1);
  struct Row {
    const char* cscs;
    const char* inject;
    const char* header;
    const char* data;
  };
  // After the timestamp come address type, first octet, protocol, data coding, service centre with
  // its type, and length. The length counts characters or octets, not the hexadecimal digits
  // shown: "Hi" in UCS2 is 2 although 8 digits follow. With a header the first octet is 4 + 64 =
  // 68, and the length is 6 header octets plus 1, so 7. In the HEX row "@" appears as 00, its code
  // in the GSM alphabet.
  const Row rows[] = {
      {"GSM", "inject from=+4917012345 how=cmt scts=26/03/05,12:34:56+04 Hello",
       "+CMT: \"+4917012345\",,\"26/03/05,12:34:56+04\",145,4,0,0,\"+15550009999\",145,5", "Hello"},
      {"GSM", "inject from=5551234 coding=ucs2 how=cmt scts=26/03/05,12:34:56-08 Hi",
       "+CMT: \"5551234\",,\"26/03/05,12:34:56-08\",129,4,0,8,\"+15550009999\",145,2", "00480069"},
      {"GSM", "inject from=5551234 coding=8bit how=cmt hex=0102FF scts=26/03/05,12:34:56+00",
       "+CMT: \"5551234\",,\"26/03/05,12:34:56+00\",129,4,0,4,\"+15550009999\",145,3", "0102FF"},
      // A message service's unit: header present, data coding 245 (8-bit).
      {"GSM", "inject from=5551234 how=cmt dcs=245 udh=1,1,1 hex=AB scts=26/03/05,12:34:56+00",
       "+CMT: \"5551234\",,\"26/03/05,12:34:56+00\",129,68,0,245,\"+15550009999\",145,7", "050003010101AB"},
      {"HEX", "inject from=5551234 how=cmt scts=26/03/05,12:34:56+00 Hi@",
       "+CMT: \"5551234\",,\"26/03/05,12:34:56+00\",129,4,0,0,\"+15550009999\",145,3", "486900"},
  };
  for (const Row& r : rows) {
    ASSERT_EQ(line_.cmd(std::string("AT+CSCS=\"") + r.cscs + "\""), "\r\nOK\r\n");
    ASSERT_EQ(sim_.command(r.inject).compare(0, 2, "OK"), 0);
    std::string u = unsolicited("+CMT:");
    EXPECT_EQ(u, std::string(r.header) + "\r\n" + r.data) << r.inject;
    // Each message has to be acknowledged before the next row, since the simulator holds back a
    // new "+CMT:" while one is outstanding.
    EXPECT_EQ(line_.cmd("AT+CNMA"), "\r\nOK\r\n");
  }
  EXPECT_EQ(sim_.command("pending"), "");
}

TEST_F(Gsmsim, PduModeCmtDecodesToTheInjectedFields) {
  setup(0);
  ASSERT_EQ(sim_.command("inject from=+4917012345 coding=7bit how=cmt scts=26/03/05,12:34:56+04 udh=7,2,2 How are you?")
                .compare(0, 2, "OK"), 0);
  std::string u = unsolicited("+CMT:");
  size_t nl = u.find("\r\n");
  ASSERT_NE(nl, std::string::npos) << u;
  std::string pdu = u.substr(nl + 2);
  // In this format the header is "+CMT: ,length", so the number starts at position 7, after the
  // comma.
  int length = std::stoi(u.substr(7, nl - 7));
  Delivered m;
  ASSERT_TRUE(decode_deliver(pdu, &m)) << pdu;
  // The announced length leaves out the service centre part, meaning its length octet and the
  // octets that one counts. Here the unit has 43 octets, and 43 - 1 - 7 = 35.
  EXPECT_EQ(length, static_cast<int>(pdu.size() / 2 - 1 - bytes_of(pdu)[0]));
  EXPECT_EQ(m.sca, "+15550009999");
  EXPECT_EQ(m.oa, "+4917012345");
  EXPECT_EQ(m.tooa, 0x91);
  // The mask checks two things at once: the header flag is set and the message type bits are zero.
  EXPECT_EQ(m.fo & 0x43, 0x40);
  EXPECT_EQ(m.dcs, 0);
  EXPECT_EQ(m.scts, "26/03/05,12:34:56+04");
  EXPECT_EQ(m.udh, (std::vector<uint8_t>{0x00, 0x03, 0x07, 0x02, 0x02}));
  EXPECT_EQ(ascii_of(m.septets), "How are you?");
}

TEST_F(Gsmsim, PublishedDeliverUnitsComeBackByteForByte) {
  setup(0);
  const char* vectors[] = {
      "07911326040000F0040B911346610089F60000208062917314480CC8F71D14969741F977FD07",
      "07919730071111F10414D04937BD2C7797E9D3E614000811309291024061080442043504410442",
      "07912104442961F4040B916171957291F800001120821105050A6AC8B2BC7C9A83C220F6DB7D2ECB41EDF27C1E3E97411BDE06754FD3D1A0F9BB5D0695F1F4B29B5C2683C6E8B03C3CA697E5F34D6AE303D1D1F2F7DD0D4ABB59A0797D8C0685E7A00028EC26832A960B28EC2683BE6050780EBA97D96C17",
  };
  for (const char* v : vectors) {
    ASSERT_EQ(sim_.command(std::string("inject-pdu how=cmt ") + v).compare(0, 2, "OK"), 0);
    std::string u = unsolicited("+CMT:");
    size_t nl = u.find("\r\n");
    ASSERT_NE(nl, std::string::npos);
    EXPECT_EQ(u.substr(nl + 2), v);
    std::vector<uint8_t> b = bytes_of(v);
    // Same length rule as for built units: the first vector has 38 octets, so the header must say
    // 38 - 1 - 7 = 30.
    EXPECT_EQ(u.substr(0, nl), "+CMT: ," + std::to_string(b.size() - 1 - b[0]));
    line_.cmd("AT+CNMA");
  }
}

TEST_F(Gsmsim, StoredMessagesReadListedAndDeleted) {
  // Both passes share one simulator. Message ids go on counting, so the second pass starts at 3,
  // while storage places start at 1 again because each pass deletes its two messages.
  for (int cmgf : {1, 0}) {
    setup(cmgf);
    ASSERT_EQ(sim_.command("inject from=+4917012345 how=store scts=26/03/05,12:34:56+04 First"), "OK id=" +
              std::to_string(cmgf ? 1 : 3));
    // A "+CMTI:" has no data line, and waiting for one would only use up the timeout.
    EXPECT_EQ(unsolicited("+CMTI:", 5, false), "+CMTI: \"SM\",1");
    sim_.command("inject from=+4917012345 how=store scts=26/03/05,12:34:57+04 Second");
    EXPECT_NE(line_.read_until("+CMTI: \"SM\",2", 3).find("+CMTI: \"SM\",2"), std::string::npos);
    EXPECT_EQ(line_.cmd("AT+CPMS?"), "\r\n+CPMS: \"SM\",2,30,\"SM\",2,30,\"SM\",2,30\r\n\r\nOK\r\n");

    // Reading a message changes its state to read. The listings below depend on this: the text one
    // shows only message 2 as unread, and the PDU one shows state 1 for the first and 0 for the
    // second.
    std::string r = line_.cmd("AT+CMGR=1");
    if (cmgf == 1) {
      EXPECT_EQ(r, "\r\n+CMGR: \"REC UNREAD\",\"+4917012345\",,\"26/03/05,12:34:56+04\",145,4,0,0,"
                   "\"+15550009999\",145,5\r\nFirst\r\n\r\nOK\r\n");
      std::string l = line_.cmd("AT+CMGL=\"REC UNREAD\"");
      EXPECT_EQ(l, "\r\n+CMGL: 2,\"REC UNREAD\",\"+4917012345\",,\"26/03/05,12:34:57+04\",145,6\r\nSecond\r\n\r\nOK\r\n");
    } else {
      ASSERT_EQ(r.compare(0, 12, "\r\n+CMGR: 0,,"), 0) << r;
      std::string l = line_.cmd("AT+CMGL=4");
      size_t a = l.find("+CMGL: 1,1,,"), b = l.find("+CMGL: 2,0,,");
      EXPECT_NE(a, std::string::npos) << l;
      EXPECT_NE(b, std::string::npos) << l;
      Delivered m;
      // Takes the line after the header of message 2 and cuts it at its line end, leaving just the
      // hexadecimal unit.
      std::string pdu = l.substr(l.find("\r\n", b) + 2);
      pdu = pdu.substr(0, pdu.find("\r\n"));
      ASSERT_TRUE(decode_deliver(pdu, &m)) << pdu;
      EXPECT_EQ(ascii_of(m.septets), "Second");
    }
    EXPECT_EQ(line_.cmd("AT+CMGD=1"), "\r\nOK\r\n");
    EXPECT_EQ(line_.cmd("AT+CMGD=2"), "\r\nOK\r\n");
    EXPECT_EQ(line_.cmd("AT+CMGR=1"), "\r\n+CMS ERROR: 321\r\n");
    EXPECT_EQ(line_.cmd(cmgf ? "AT+CMGL=\"REC UNREAD\"" : "AT+CMGL=4"), "\r\nOK\r\n");
    // Storage on the modem memory, as the sweep switches it.
    EXPECT_EQ(line_.cmd("AT+CPMS=\"ME\""), "\r\n+CPMS: 0,50,0,30,0,30\r\n\r\nOK\r\n");
    // All three storages go back to SM, which the next pass needs for its "+CMTI:" and its counts.
    EXPECT_EQ(line_.cmd("AT+CPMS=\"SM\",\"SM\",\"SM\""), "\r\n+CPMS: 0,30,0,30,0,30\r\n\r\nOK\r\n");
  }
}

TEST_F(Gsmsim, MessageToOwnNumberComesBack) {
  setup(1);
  ASSERT_EQ(line_.cmd("AT+CSCS=\"GSM\""), "\r\nOK\r\n");
  ASSERT_EQ(line_.cmd("AT+CSMP=1,167,0,0"), "\r\nOK\r\n");
  EXPECT_NE(send("AT+CMGS=+15550000001", "Ping").find("+CMGS:"), std::string::npos);
  std::string u = unsolicited("+CMT:");
  // The sender is the number the message was sent to, which is the SIM's own. The 22 characters
  // compared end just before the timestamp, which depends on the clock.
  EXPECT_EQ(u.compare(0, 22, "+CMT: \"+15550000001\",,"), 0) << u;
  EXPECT_NE(u.find(",145,4,0,0,\"+15550009999\",145,4\r\nPing"), std::string::npos) << u;
  // Unacknowledged, it is shown again on request; acknowledged, it is gone.
  EXPECT_NE(sim_.command("pending").find("from=+15550000001"), std::string::npos);
  EXPECT_EQ(sim_.command("redeliver"), "OK");
  EXPECT_NE(unsolicited("+CMT:").find("Ping"), std::string::npos);
  EXPECT_EQ(line_.cmd("AT+CNMA"), "\r\nOK\r\n");
  EXPECT_EQ(sim_.command("pending"), "");
  // Another number is only kept as delivered.
  EXPECT_NE(send("AT+CMGS=5551234", "Other").find("+CMGS:"), std::string::npos);
  EXPECT_EQ(line_.read_until("+CMT:", 0.5).find("+CMT:"), std::string::npos);
}

// A modem that shows an unacknowledged "+CMT:" again after 10 logical seconds,
// on a line set to text format with deliveries shown.
class GsmsimRedelivery : public ::testing::Test {
 protected:
  // Static because the constructor calls it while the members are still being built, so it must
  // not depend on them.
  static harness::SimulatorOptions options() {
    harness::SimulatorOptions o;
    o.extra_args = {"--redeliver-after", "10"};
    return o;
  }
  GsmsimRedelivery() : box_(50), sim_(box_, options()), line_(box_.path("/dev/ttyS0")) {
    line_.cmd("ATE0");
    line_.cmd("AT+CMGF=1");
    line_.cmd("AT+CNMI=2,2,0,0,0");
  }
  harness::Sandbox box_;
  harness::Simulator sim_;
  linetest::Line line_;
};

TEST_F(GsmsimRedelivery, UnacknowledgedCmtArrivesAgainByItself) {
  sim_.command("inject how=cmt Again");
  EXPECT_NE(line_.read_until("Again", 3).find("Again"), std::string::npos);
  EXPECT_NE(line_.read_until("Again", 3).find("Again"), std::string::npos);  // after 10 logical seconds
  line_.cmd("AT+CNMA");
  // After the acknowledgement the wait has to span more than one redelivery interval, or silence
  // would prove nothing.
  EXPECT_EQ(line_.read_until("Again", 0.6).find("Again"), std::string::npos);
}

// One "+CMT:" at a time: the next waits until the one shown is acknowledged,
// so an acknowledgement never stands for a message the terminal did not see.
TEST_F(GsmsimRedelivery, NextCmtShownOnlyOnceTheOneBeforeIsAcknowledged) {
  sim_.command("inject how=cmt First");
  sim_.command("inject how=cmt Second");
  const std::string first = line_.read_until("First", 3);
  EXPECT_NE(first.find("First"), std::string::npos);
  EXPECT_EQ(first.find("Second"), std::string::npos);
  // Unacknowledged, the first comes again; the second still waits.
  const std::string again = line_.read_until("First", 3);
  EXPECT_NE(again.find("First"), std::string::npos);
  EXPECT_EQ(again.find("Second"), std::string::npos);
  // Written raw, so that no read for the answer can swallow "Second", which may follow the OK at
  // once.
  line_.write_raw("AT+CNMA\r");
  EXPECT_NE(line_.read_until("Second", 3).find("Second"), std::string::npos);
  line_.write_raw("AT+CNMA\r");
  // The raw write does not wait for an answer, so the empty list is polled for instead of being
  // checked once.
  EXPECT_TRUE(harness::Sandbox::wait_for([&] { return sim_.command("pending").empty(); }, 3));
}

// ---- faults, SIM and silence ----------------------------------------------

TEST_F(Gsmsim, FaultsAnswerTheNextCommands) {
  setup(1);
  struct Row {
    const char* fault;
    const char* command;
    const char* answer;
  };
  // A fault takes a kind, then optionally a count and a command prefix. Without them it hits the
  // next command once, whatever that is.
  const Row rows[] = {
      {"fault busy 1 AT+CSQ", "AT+CSQ", "\r\n+CME ERROR: 515\r\n"},
      {"fault error", "AT+CSDH=1", "\r\nERROR\r\n"},
      {"fault cme:10 1 AT+CPMS", "AT+CPMS?", "\r\n+CME ERROR: 10\r\n"},
      {"fault cms:500", "AT", "\r\n+CMS ERROR: 500\r\n"},
  };
  for (const Row& r : rows) {
    ASSERT_EQ(sim_.command(r.fault), "OK");
    EXPECT_EQ(line_.cmd(r.command), r.answer) << r.fault;
    // Repeating the command shows that a count of one is used up by the first answer.
    EXPECT_EQ(line_.cmd(r.command).find("ERROR"), std::string::npos) << "fault used once: " << r.fault;
  }
  // A prefix leaves other commands alone; the count is honoured.
  ASSERT_EQ(sim_.command("fault busy 2 AT+CSQ"), "OK");
  EXPECT_EQ(line_.cmd("AT"), "\r\nOK\r\n");
  EXPECT_EQ(line_.cmd("AT+CSQ"), "\r\n+CME ERROR: 515\r\n");
  EXPECT_EQ(line_.cmd("AT+CSQ"), "\r\n+CME ERROR: 515\r\n");
  EXPECT_EQ(line_.cmd("AT+CSQ"), "\r\n+CSQ: 17,99\r\n\r\nOK\r\n");
  // Silence.
  ASSERT_EQ(sim_.command("fault silent 1 AT+CSQ"), "OK");
  EXPECT_EQ(line_.cmd("AT+CSQ", 0.5), "");
  EXPECT_NE(line_.cmd("AT+CSQ").find("+CSQ: 17,99"), std::string::npos);
}

TEST_F(Gsmsim, CongestionAndMissingPromptOnSend) {
  setup(1);
  for (const char* code : {"42", "512", "513"}) {
    ASSERT_EQ(sim_.command(std::string("fault congested:") + code + " 1 AT+CMGS"), "OK");
    // The code is searched for because the refusal may come in place of the prompt or after the
    // body, and send returns both.
    EXPECT_NE(send("AT+CMGS=5551234", "Hi").find(std::string("+CMS ERROR: ") + code), std::string::npos);
  }
  EXPECT_EQ(sim_.command("sent"), "");
  // Reference 1 shows that the three refused sends used up no reference number.
  EXPECT_NE(send("AT+CMGS=5551234", "Hi").find("+CMGS: 1"), std::string::npos);
  // A fault given for one number refuses the send to that number only.
  ASSERT_EQ(sim_.command("fault error 1 AT+CMGS=5552222"), "OK");
  EXPECT_NE(send("AT+CMGS=5551234", "Hi").find("+CMGS: 2"), std::string::npos);
  EXPECT_NE(send("AT+CMGS=5552222", "Hi").find("\r\nERROR\r\n"), std::string::npos);
  EXPECT_NE(send("AT+CMGS=5552222", "Hi").find("+CMGS: 3"), std::string::npos);
  ASSERT_EQ(sim_.command("fault noprompt"), "OK");
  EXPECT_EQ(line_.cmd("AT+CMGS=5551234", 0.5), "");
  // Escape ends any message input still open, so that the following AT is read as a command and
  // not as text.
  line_.write_raw("\x1b");
  EXPECT_EQ(line_.cmd("AT"), "\r\nOK\r\n");
}

TEST_F(Gsmsim, SimDropRestoreAndMute) {
  setup(1);
  ASSERT_EQ(sim_.command("sim drop"), "OK");
  EXPECT_NE(line_.read_until("+WIND: 0", 2).find("\r\n+WIND: 0\r\n"), std::string::npos);
  EXPECT_EQ(line_.cmd("AT+CMGR=1"), "\r\n+CMS ERROR: 310\r\n");
  ASSERT_EQ(sim_.command("sim restore"), "OK");
  EXPECT_NE(line_.read_until("+WIND: 4", 2).find("\r\n+WIND: 4\r\n"), std::string::npos);
  ASSERT_EQ(sim_.command("mute"), "OK");
  EXPECT_EQ(line_.cmd("AT", 0.5), "");
  ASSERT_EQ(sim_.command("unmute"), "OK");
  EXPECT_EQ(line_.cmd("AT"), "\r\nOK\r\n");
  // Everything exchanged is in the log, with times.
  std::string log = sim_.command("log");
  // The log marks commands received with "<" and output with ">", and writes line ends as visible
  // escapes, hence the doubled backslashes in the next check.
  EXPECT_NE(log.find(" < AT+CMGR=1"), std::string::npos) << log;
  EXPECT_NE(log.find(" > \\r\\n+CMS ERROR: 310\\r\\n"), std::string::npos) << log;
}

TEST_F(Gsmsim, SignalReadingAndOtherSignalCommands) {
  setup(1);
  ASSERT_EQ(sim_.command("signal 25 3"), "OK");
  EXPECT_EQ(line_.cmd("AT+CSQ"), "\r\n+CSQ: 25,3\r\n\r\nOK\r\n");
  ASSERT_EQ(sim_.command("set signal-command AT+XSQ"), "OK");
  // The answer's prefix follows the configured command name, while the values remain those set by
  // "signal".
  EXPECT_EQ(line_.cmd("AT+XSQ"), "\r\n+XSQ: 25,3\r\n\r\nOK\r\n");
  EXPECT_EQ(line_.cmd("AT+NOSUCH"), "\r\nERROR\r\n");
}

}  // namespace
