// The SMS-DELIVER decoder: published vectors and the appliance's examples
// field by field, the capacity and header decisions, truncated and mangled
// input, and PDU_parse_msg_data's report to the server.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/logging.h"
#include "common/platform.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/mdmlink.h"
#include "mdmlink/pdu/pdu_codec.h"
#include "tests/common/sandbox_root.h"

namespace {

// The published units start with the service-centre part, as a modem shows
// them; the decoder's input starts after it.
std::string after_smsc(const std::string& unit) {
  // The first octet counts the service-centre octets that follow it. For "07" that is 2 + 2 * 7 =
  // 16 characters to drop, and the rest begins with the unit's first octet, "04".
  const size_t smsc = 2 + 2 * static_cast<size_t>(std::stoi(unit.substr(0, 2), nullptr, 16));
  return unit.substr(smsc);
}

// After the first octet, 0B announces 11 sender digits and 91 an international number. The digits
// are stored in swapped pairs, so 1346610089F6 reads 31641600986 once the filler F is dropped.
const std::string kSimpleDeliver =
    after_smsc("07911326040000F0040B911346610089F60000208062917314480CC8F71D14969741F977FD07");
const std::string kExtensionDeliver = after_smsc(
    "07912104442961F4040B916171957291F800001120821105050A6AC8B2BC7C9A83C220F6DB7D2ECB41EDF27C1E3E97411BDE06754FD3D1A0"
    "F9BB5D0695F1F4B29B5C2683C6E8B03C3CA697E5F34D6AE303D1D1F2F7DD0D4ABB59A0797D8C0685E7A00028EC26832A960B28EC2683BE60"
    "50780EBA97D96C17");
// For the alphanumeric type D0 the length still counts half octets: 14 hexadecimal is 20 of them,
// or 80 bits, which hold 11 whole septets, the letters of "InternetSMS".
const std::string kUcs2Alpha =
    after_smsc("07919730071111F10414D04937BD2C7797E9D3E614000811309291024061080442043504410442");

// Ten-digit international sender 1234567890, 5 March 2026 12:34:56.
const std::string kSender10 = "0A912143658709";
// Each pair is swapped: 62 30 50 reads 26/03/05 and 21 43 65 reads 12:34:56. The last pair is the
// time zone, which the expected date and time leave out.
const std::string kStamp = "62305021436500";
// Builds a unit in wire order: first octet, sender, protocol identifier 00, coding scheme, time
// stamp, user data. A first octet of 44 instead of 04 announces a header in the user data. The
// length at the start of ud_with_length counts septets for 7-bit data and octets otherwise, and it
// is not checked here, so that cases can lie about it.
std::string deliver(const std::string& first, const std::string& dcs, const std::string& ud_with_length,
                    const std::string& sender = kSender10) {
  return first + sender + "00" + dcs + kStamp + ud_with_length;
}

// The decoder is pure: no sandbox root.
class PduDecode : public ::testing::Test {
 protected:
  static PduDecodeStatus decode(const std::string& pdu, PduDeliver* out) {
    // An exact-size copy: a read past the end is caught by the sanitizer build.
    std::vector<char> exact(pdu.begin(), pdu.end());
    // The view has no terminating zero, so the decoder must go by the size alone. The character
    // table is fixed to gsm, which keeps these cases independent of any configuration.
    return pdu_decode_deliver(std::string_view(exact.data(), exact.size()), SevenBitCode::gsm, out);
  }
};

// The encoding is 0 for 7-bit, 1 for 8-bit and 2 for UCS2. UCS2 text is expected as hexadecimal
// digits, not as converted characters.
struct FieldCase {
  const char* name;
  std::string pdu;
  std::string sender, date, time, text;
  int encoding;
};

// Two rows worth tracing. With the concatenation header, 05 plus its own octet makes 6 octets or
// 48 bits, rounded up to 7 septets with one fill bit; 12 - 7 leaves the 5 of "hello". In
// "03004810" the septets are 00, 10 and 41 hexadecimal: "@", a Greek capital that comes out as a
// blank, and "A".
TEST_F(PduDecode, PublishedAndOwnExamples) {
  const std::vector<FieldCase> cases = {
      {"published: 7-bit, odd international sender", kSimpleDeliver, "31641600986", "02/08/26", "19:37:41",
       "How are you?", 0},
      {"published: extension-table characters", kExtensionDeliver, "16175927198", "11/02/28", "11:50:50",
       "Here's a longer message [{with some extended characters}] thrown in, such as \xA3 and     and \xA7\xBF as "
       "well.",
       0},
      {"published: UCS2, alphanumeric sender", kUcs2Alpha, "InternetSMS", "11/03/29", "19:20:04",
       "0442043504410442", 2},
      {"alphanumeric sender, type D0", deliver("04", "00", "02C834", "0ED0CDBC30EC5ECB68"), "MyBank24", "26/03/05",
       "12:34:56", "Hi", 0},
      {"ten-digit international, hellohello", deliver("04", "00", "0AE8329BFD4697D9EC37"), "1234567890",
       "26/03/05", "12:34:56", "hellohello", 0},
      {"concatenation header with one fill bit", deliver("44", "00", "0C050003A70201D06536FB0D"), "1234567890",
       "26/03/05", "12:34:56", "hello", 0},
      {"UCS2, 4 octets", deliver("04", "08", "0400480069"), "1234567890", "26/03/05", "12:34:56", "00480069", 2},
      {"UCS2 with a header", deliver("44", "08", "0A05000301020100480069"), "1234567890", "26/03/05", "12:34:56",
       "00480069", 2},
      {"11 digits, filler dropped", deliver("04", "00", "02C834", "0B912143658709F1"), "12345678901", "26/03/05",
       "12:34:56", "Hi", 0},
      {"national sender", deliver("04", "00", "02C834", "0781214365F7"), "1234567", "26/03/05", "12:34:56", "Hi",
       0},
      {"8-bit", deliver("04", "04", "0548656C6C6F"), "1234567890", "26/03/05", "12:34:56", "Hello", 1},
      {"8-bit with a header", deliver("44", "04", "0B05000301020148656C6C6F"), "1234567890", "26/03/05",
       "12:34:56", "Hello", 1},
      {"8-bit cut at a zero byte", deliver("04", "04", "0448690048"), "1234567890", "26/03/05", "12:34:56", "Hi",
       1},
      {"lowercase digits", deliver("04", "00", "0ae8329bfd4697d9ec37"), "1234567890", "26/03/05", "12:34:56",
       "hellohello", 0},
      {"modem text after the unit", deliver("04", "00", "02C834") + "\r\n\r\nOK\r\n", "1234567890", "26/03/05",
       "12:34:56", "Hi", 0},
      {"7-bit @ and a Greek capital", deliver("04", "00", "03004810"), "1234567890", "26/03/05", "12:34:56",
       "@ A", 0},
      // A message class keeps the encoding digit but gives the user data as
      // hexadecimal text: for 7-bit classes exactly the octets the septets fill.
      {"class 0, 7-bit", deliver("04", "10", "0AE8329BFD4697D9EC37") + "\r\n\r\nOK\r\n", "1234567890",
       "26/03/05", "12:34:56", "E8329BFD4697D9EC37", 0},
      {"class 0, 8-bit", deliver("04", "14", "0548656C6C6F"), "1234567890", "26/03/05", "12:34:56",
       "48656C6C6F", 1},
      {"class 0, UCS2", deliver("04", "18", "0400480069"), "1234567890", "26/03/05", "12:34:56", "00480069", 2},
      {"message waiting, 7-bit", deliver("04", "C0", "02C834"), "1234567890", "26/03/05", "12:34:56", "C834", 0},
      // Group 1111: a message class with the alphabet in bit 2, decoded as text.
      {"class 0 flash, 7-bit (F0)", deliver("04", "F0", "0AE8329BFD4697D9EC37"), "1234567890", "26/03/05",
       "12:34:56", "hellohello", 0},
      {"class 1, 7-bit (F1)", deliver("04", "F1", "02C834"), "1234567890", "26/03/05", "12:34:56", "Hi", 0},
      {"class 0 flash, 8-bit (F4)", deliver("04", "F4", "0548656C6C6F"), "1234567890", "26/03/05", "12:34:56",
       "Hello", 1},
      {"class 2, 8-bit (F6)", deliver("04", "F6", "024869"), "1234567890", "26/03/05", "12:34:56", "Hi", 1},
      {"reserved bit 3 set, 8-bit (FD)", deliver("04", "FD", "024869"), "1234567890", "26/03/05", "12:34:56",
       "Hi", 1},
  };
  for (const FieldCase& c : cases) {
    PduDeliver m;
    ASSERT_EQ(decode(c.pdu, &m), PduDecodeStatus::ok) << c.name;
    EXPECT_EQ(m.sender, c.sender) << c.name;
    EXPECT_EQ(m.date, c.date) << c.name;
    EXPECT_EQ(m.time, c.time) << c.name;
    EXPECT_EQ(m.text, c.text) << c.name;
    EXPECT_EQ(m.encoding, c.encoding) << c.name;
    // The flag reports a header that used up the text, not the mere presence of one, so it stays
    // false for the rows that do have a header.
    EXPECT_FALSE(m.header_left_no_text) << c.name;
  }
}

TEST_F(PduDecode, Datagram) {
  PduDeliver m;
  ASSERT_EQ(decode(deliver("04", "00", "0AE8329BFD4697D9EC37"), &m), PduDecodeStatus::ok);
  // The separator also follows the last field, the encoding digit, so a reader can treat all
  // fields alike.
  EXPECT_EQ(pdu_deliver_datagram(0, m), "SMSG0^|^1234567890^|^26/03/05^|^12:34:56^|^hellohello^|^0^|^");
}

// The refusals come from different places in the unit. The low two bits of the first octet give
// the message type, so 06 is type 2. Bit 5 of the coding scheme marks compression in 24 and 60.
// The MMS decision rests on a header together with group 1111, not on the header's contents: the
// same user data decodes as "hello" under scheme 00.
TEST_F(PduDecode, NotDecoded) {
  struct Case {
    const char* name;
    std::string pdu;
    PduDecodeStatus status;
  };
  // The too_long rows carry all the data they announce, so only the limit can refuse them: 161
  // septets need 141 octets. In the zero byte row the length 14 keeps the embedded zero, and the
  // literal is split because "\0021" would be read as the octal escape \002.
  const std::vector<Case> cases = {
      {"compressed, general group", deliver("04", "24", "02C834"), PduDecodeStatus::compressed},
      {"compressed, automatic-deletion group", deliver("04", "60", "02C834"), PduDecodeStatus::compressed},
      {"MMS notification: header and class 1, 8-bit (F5)", deliver("44", "F5", "0906050415820000AB"),
       PduDecodeStatus::mms},
      {"header and class 0, 7-bit (F0)", deliver("44", "F0", "0C050003A70201D06536FB0D"), PduDecodeStatus::mms},
      {"class 0 flash, 7-bit data ends early", deliver("04", "F0", "0AE8329BFD"), PduDecodeStatus::truncated},
      {"message type 2", deliver("06", "00", "02C834"), PduDecodeStatus::wrong_type},
      {"message type 1", deliver("01", "00", "02C834"), PduDecodeStatus::wrong_type},
      {"7-bit over 160 septets", deliver("04", "00", "A1" + std::string(2 * 141, '4')), PduDecodeStatus::too_long},
      {"8-bit over 140 octets", deliver("04", "04", "8D" + std::string(2 * 141, '4')), PduDecodeStatus::too_long},
      {"UCS2 over 140 octets", deliver("04", "08", "8E" + std::string(2 * 142, '4')), PduDecodeStatus::too_long},
      {"empty", "", PduDecodeStatus::truncated},
      {"7-bit data ends early", deliver("04", "00", "0AE8329BFD4697D9EC"), PduDecodeStatus::truncated},
      {"UCS2 data ends early", deliver("04", "08", "04004800"), PduDecodeStatus::truncated},
      {"8-bit data ends early", deliver("04", "04", "0548656C6C"), PduDecodeStatus::truncated},
      {"header length missing", deliver("44", "00", "0C"), PduDecodeStatus::truncated},
      // The unit ends at the first character that is not a hexadecimal digit:
      // nothing is read from what follows it.
      {"a blank inside the sender", deliver("04", "00", "02C834", "0A9121436 870"), PduDecodeStatus::truncated},
      {"a zero byte inside the time stamp",
       "04" + kSender10 + "0000" + std::string("6230\0" "021436500", 14) + "02C834", PduDecodeStatus::truncated},
      {"a line end before the text", deliver("04", "00", "02C8\r\n34"), PduDecodeStatus::truncated},
  };
  for (const Case& c : cases) {
    PduDeliver m;
    EXPECT_EQ(decode(c.pdu, &m), c.status) << c.name;
  }
}

TEST_F(PduDecode, LongestValidMessages) {
  PduDeliver m;
  std::string a160;  // 160 septets "a": eight septets fill seven octets
  // 160 septets are 1120 bits, which is 140 octets or 280 digits. Each round adds 7 octets holding
  // eight times "a".
  for (int i = 0; i < 20; ++i) a160 += "E170381C0E87C3";
  ASSERT_EQ(a160.size(), 280u);
  ASSERT_EQ(decode(deliver("04", "00", "A0" + a160), &m), PduDecodeStatus::ok);
  EXPECT_EQ(m.text, std::string(160, 'a'));
  const std::string ucs2 = std::string(280, '4');
  // The same m is used again, so decoding must replace the earlier text and not append to it.
  ASSERT_EQ(decode(deliver("04", "08", "8C" + ucs2), &m), PduDecodeStatus::ok);
  EXPECT_EQ(m.text, ucs2);
  // The same 280 digits now give 140 characters, as each octet 44 is the letter "D"; as UCS2 they
  // stayed 280 digits.
  ASSERT_EQ(decode(deliver("04", "04", "8C" + std::string(280, '4')), &m), PduDecodeStatus::ok);
  EXPECT_EQ(m.text, std::string(140, 'D'));
}

// Up to 48 digits are kept; a longer sender is left empty, but the message itself is not lost.
// Finding "Hi" shows that the address was still skipped at its full length.
TEST_F(PduDecode, SenderThatDoesNotFit) {
  struct Case {
    int digits;
    bool kept;
  };
  for (const Case& c : std::vector<Case>{{48, true}, {49, false}, {255, false}}) {
    std::string address;
    char length[3];
    std::snprintf(length, sizeof length, "%02X", c.digits);
    address = std::string(length) + "91";
    // An odd count needs one more half octet to fill the last octet: 49 digits take 25 octets, and
    // 255 take 128.
    for (int i = 0; i < (c.digits + 1) / 2; ++i) address += "21";
    PduDeliver m;
    ASSERT_EQ(decode(deliver("04", "00", "02C834", address), &m), PduDecodeStatus::ok) << c.digits;
    EXPECT_EQ(m.sender.size(), c.kept ? static_cast<size_t>(c.digits) : 0u) << c.digits;
    EXPECT_EQ(m.text, "Hi") << c.digits;
  }
}

// A header that takes all the user data, or claims more than it holds: an
// empty text is reported and nothing after the header is read.
TEST_F(PduDecode, HeaderLeavingNoText) {
  struct Case {
    const char* name;
    std::string pdu;
  };
  // A header length of 05 takes 6 octets, or 7 septets. A length of 07 thus leaves 7 - 7 = 0
  // septets, and 03 is already less than the header. The row "0CFF" is accepted although the unit
  // stops there, while a unit ending before the header length, "0C" alone, counts as truncated.
  const std::vector<Case> cases = {
      {"7-bit, header septets equal the length", deliver("44", "00", "07050003A7020100")},
      {"7-bit, length shorter than the header", deliver("44", "00", "03050003A70201")},
      {"7-bit, header length 255, unit ends after it", deliver("44", "00", "0CFF")},
      {"8-bit, header fills the data", deliver("44", "04", "06050003010201")},
      {"UCS2, header longer than the data", deliver("44", "08", "04050003010201")},
  };
  for (const Case& c : cases) {
    PduDeliver m;
    ASSERT_EQ(decode(c.pdu, &m), PduDecodeStatus::ok) << c.name;
    EXPECT_EQ(m.text, "") << c.name;
    EXPECT_TRUE(m.header_left_no_text) << c.name;
  }
  // An announced length of zero without any header is a valid message too, not a truncated one.
  PduDeliver m;
  ASSERT_EQ(decode(deliver("04", "04", "00"), &m), PduDecodeStatus::ok);  // empty 8-bit message
  EXPECT_EQ(m.text, "");
  ASSERT_EQ(decode(deliver("04", "00", "00"), &m), PduDecodeStatus::ok);  // empty 7-bit message
  EXPECT_EQ(m.text, "");
}

// Every strict prefix of a valid unit is refused, never read past its end.
TEST_F(PduDecode, TruncatedUnitsAreRefused) {
  // Units added here must leave some text after their header and have nothing following the data.
  // A unit whose header takes everything may decode even when cut short, as "0CFF" does above, and
  // trailing modem text can be cut without harm.
  const std::vector<std::string> units = {
      kSimpleDeliver, kExtensionDeliver, kUcs2Alpha,
      deliver("44", "00", "0C050003A70201D06536FB0D"), deliver("44", "04", "0B05000301020148656C6C6F"),
      deliver("04", "10", "0AE8329BFD4697D9EC37"),
  };
  for (const std::string& unit : units) {
    PduDeliver m;
    ASSERT_EQ(decode(unit, &m), PduDecodeStatus::ok) << unit;
    // Starts at the empty unit and also tries odd lengths, which end in the middle of an octet.
    for (size_t len = 0; len < unit.size(); ++len) {
      EXPECT_NE(decode(unit.substr(0, len), &m), PduDecodeStatus::ok) << unit << " cut at " << len;
    }
  }
}

// Mangled units may decode to anything or be refused; they must never crash
// or read outside the input (checked by the sanitizer build).
TEST_F(PduDecode, MangledUnitsStayInBounds) {
  const std::vector<std::string> seeds = {kSimpleDeliver, kExtensionDeliver, kUcs2Alpha,
                                          deliver("44", "00", "0C050003A70201D06536FB0D")};
  const char alphabet[] = "0123456789ABCDEFfx\r\n+";
  // The fixed start value yields the same 4000 units on every run, so a failure can be repeated.
  unsigned state = 12345;
  // The comma operator first advances the state, then returns 15 of its upper bits, 0 to 32767.
  // The multiplication may overflow: unsigned arithmetic wraps.
  auto next = [&state]() { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7FFF; };
  for (int round = 0; round < 4000; ++round) {
    std::string unit = seeds[static_cast<size_t>(round) % seeds.size()];
    const int changes = 1 + static_cast<int>(next() % 4);
    // Subtracting 1 keeps the alphabet's terminating zero out of the choice. Changes may hit the
    // same place twice or put back the same character, so some units stay valid.
    for (int i = 0; i < changes; ++i) unit[next() % unit.size()] = alphabet[next() % (sizeof alphabet - 1)];
    // About one round in three is also cut, always by at least one character. The unit is a fresh
    // copy of a seed and not empty here, so the modulo never divides by zero.
    if (next() % 3 == 0) unit.resize(next() % unit.size());
    PduDeliver m;
    const PduDecodeStatus s = decode(unit, &m);
    if (s == PduDecodeStatus::ok) {
      // 48 is the longest sender that is kept, as SenderThatDoesNotFit shows at its boundary.
      EXPECT_LE(m.sender.size(), 48u);
      EXPECT_LE(m.text.size(), 320u);
    }
  }
}

// ---- PDU_parse_msg_data ---------------------------------------------------

class PduParse : public PduDecode {
 protected:
  // The test plays the server: it binds the receiving socket first, so that the path exists when
  // p_.server opens its end.
  void SetUp() override {
    root_.write("/var/config/api.conf", "sevenbit-charset=3gpp\n");
    mdm_set_log_device("/dev/ttyS0");
    receiver_ = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(receiver_, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // bind is a plain system call and needs the path inside the sandbox, whereas start_unix_domain
    // is given the path as the program knows it.
    const std::string real = platform::real_path("/var/run/UNIXSOCKET");
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", real.c_str());
    ASSERT_EQ(::bind(receiver_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_GE(p_.server.start_unix_domain("/var/run/UNIXSOCKET"), 0);
  }
  // GoogleTest also runs this after a failed SetUp; receiver_ may then be -1, for which close
  // merely returns an error.
  void TearDown() override {
    p_.server.close();
    ::close(receiver_);
  }

  // The next datagram, or "" when none is waiting.
  std::string received() {
    char buf[6000];
    // Does not block, so a test can assert that nothing was sent. Each call takes one datagram;
    // one of zero length would look like none.
    const ssize_t n = ::recv(receiver_, buf, sizeof buf, MSG_DONTWAIT);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
  }

  int parse(const std::string& pdu) {
    // A heap copy of the exact size, terminator included, lets the sanitizer build catch reads
    // past the end. It is freed right after the call, so the parser must not keep a pointer into
    // it.
    char* exact = static_cast<char*>(std::malloc(pdu.size() + 1));
    std::memcpy(exact, pdu.c_str(), pdu.size() + 1);
    const int r = p_.reception.PDU_parse_msg_data(exact, static_cast<int>(pdu.size()));
    std::free(exact);
    return r;
  }

  // Declared before p_, so the sandbox is set up before the process object is constructed and
  // outlives it.
  testroot::SandboxRoot root_;
  MdmProcess p_;
  int receiver_ = -1;
};

TEST_F(PduParse, ReportsTheMessage) {
  EXPECT_EQ(parse(deliver("04", "00", "0AE8329BFD4697D9EC37") + "\r\n\r\nOK\r\n"), 1);
  EXPECT_EQ(received(), "SMSG0^|^1234567890^|^26/03/05^|^12:34:56^|^hellohello^|^0^|^");
  EXPECT_EQ(p_.modem.stats.received_count, 1);
  EXPECT_NE(root_.syslog().find("recvlog: [RECV FROM] : 1234567890 : [MSG] : hellohello"), std::string::npos)
      << root_.syslog();
}

// The log line ends at the first "OK", even one that belongs to the message, while the server
// receives the text whole.
TEST_F(PduParse, ReceiveLogIsCutAtOkButTheDatagramIsNot) {
  EXPECT_EQ(parse(deliver("04", "04", "0648694F4B2121")), 1);  // "HiOK!!"
  EXPECT_EQ(received(), "SMSG0^|^1234567890^|^26/03/05^|^12:34:56^|^HiOK!!^|^1^|^");
  // The line end is part of the search: without it, an uncut "HiOK!!" would match as well.
  EXPECT_NE(root_.syslog().find("recvlog: [RECV FROM] : 1234567890 : [MSG] : Hi\n"), std::string::npos)
      << root_.syslog();
}

// The result separates two outcomes: 0 for a message that is recognised but skipped, compressed or
// MMS, and -1 for a unit that is refused. The row ending in "A1" has no user data at all, yet it
// is refused for its length, so that limit is checked before the data is missed.
TEST_F(PduParse, NothingReportedWhenNotDecoded) {
  struct Case {
    std::string pdu;
    int result;
    const char* line;
  };
  const std::vector<Case> cases = {
      {deliver("04", "24", "02C834"), 0, nullptr},
      {deliver("44", "F5", "0906050415820000AB"), 0, "PDU_parse_msg_data: tty[/dev/ttyS0]: MMS message found, ignoring..."},
      {deliver("06", "00", "02C834"), -1, "PDU_parse_msg_data: tty[/dev/ttyS0]: Error parsing PDU data!"},
      {deliver("04", "00", "0AE8329B"), -1, "PDU data ends before the message it announces."},
      {deliver("04", "00", "A1"), -1, "User data length 161 is longer than any valid message, refused."},
      {"", -1, "Error parsing PDU data!"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.pdu), c.result) << c.pdu;
    EXPECT_EQ(received(), "") << c.pdu;
    if (c.line != nullptr) {
      EXPECT_NE(root_.syslog().find(c.line), std::string::npos) << c.line;
    }
  }
  // Checked after all the rows: neither skipped nor refused units count as received.
  EXPECT_EQ(p_.modem.stats.received_count, 0);
  EXPECT_EQ(p_.reception.PDU_parse_msg_data(nullptr, 0), -1);
}

TEST_F(PduParse, EmptySenderIsStillReported) {
  // 31 hexadecimal announces 49 digits, one more than fits. The datagram keeps its empty sender
  // field between two separators, so the later fields do not shift.
  std::string address = "3191";
  for (int i = 0; i < 25; ++i) address += "21";
  EXPECT_EQ(parse(deliver("04", "00", "02C834", address)), 1);
  EXPECT_EQ(received(), "SMSG0^|^^|^26/03/05^|^12:34:56^|^Hi^|^0^|^");
  EXPECT_NE(root_.syslog().find("Sender of 49 digits does not fit, sender left empty."), std::string::npos);
}

}  // namespace
