// Reception of "+CMT:" deliveries: the pure header parser and helpers, then the
// whole path over a scripted modem line (report, log, acknowledgement).
#include "mdmlink/receive/cmt_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mdmlink/receive/received_text.h"
#include "mdmlink/server/held_reports.h"
#include "tests/mdmlink/receive_test_support.h"

using reception::CmtStatus;
using reception::PduStatus;

namespace {

// A text-format "+CMT:" with every header value (AT+CSDH=1).
std::string cmt(const std::string& sender, const std::string& stamp, int first_octet,
                int data_coding, const std::string& length, const std::string& data,
                const std::string& sca = "\"+15550000000\"") {
  // The length is passed as text so that a case can give a malformed one such as "000005". The
  // service centre comes with its own quotes because they count towards the width of that field.
  return "+CMT: \"" + sender + "\",,\"" + stamp + "\",145," + std::to_string(first_octet) +
         ",0," + std::to_string(data_coding) + "," + sca + ",145," + length + "\r\n" + data +
         "\r\n";
}

// Eight characters of date, a comma, eight of time, then the zone with its sign. The parser keeps
// date and time and has no field here for the zone.
const char* kStamp = "26/03/05,12:34:56+04";

// The members after the status have defaults, so a row for a refused header ends at the status.
struct HeaderCase {
  const char* name;
  std::string text;
  int modem_encoding;
  CmtStatus status;
  std::string sender = "";
  std::string date = "";
  std::string time = "";
  int encoding = 0;
  std::string data = "";
};

// Runs the table below, one named test for each row.
class CmtHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(CmtHeader, Parses) {
  const HeaderCase& c = GetParam();
  reception::CmtText m;
  // The configured encoding is passed as 1. Data coding 17 comes out as that value, as the row
  // "other_coding_gives_configured" shows.
  EXPECT_EQ(reception::parse_cmt_text(c.text, c.modem_encoding, 1, &m), c.status) << c.text;
  // After a refusal the output fields are not compared, so nothing is promised about what they
  // hold.
  if (c.status != CmtStatus::ok) return;
  EXPECT_EQ(m.sender, c.sender);
  EXPECT_EQ(m.date, c.date);
  EXPECT_EQ(m.time, c.time);
  EXPECT_EQ(m.encoding, c.encoding);
  EXPECT_EQ(m.data, c.data);
}

// The two texts sit on the limit of 320 characters: 160 septets from a modem in hexadecimal mode
// take 320 digits. One septet more takes 322 and is refused, as are 81 UCS2 characters with 324
// digits.
const std::string k160(160, 'a');
const std::string k320hex(320, '4');

// The status tells how far the header could be read. A fault in sender, date, time or zone sign
// gives bad_stamp; a value after the stamp that is absent, empty or too wide gives lost_csdh; a
// good header with too little data gives incomplete. First octet 64 alone does not make an MMS:
// coding 245 does so beside it, coding 0 leaves it text.
INSTANTIATE_TEST_SUITE_P(
    Table, CmtHeader,
    ::testing::Values(
        HeaderCase{"plus_sender_7bit", cmt("+1234567890", kStamp, 4, 0, "5", "Hello"), 0,
                   CmtStatus::ok, "+1234567890", "26/03/05", "12:34:56", 0, "Hello"},
        HeaderCase{"ucs2_length_2_takes_8", cmt("+1234567890", kStamp, 4, 8, "2", "00480069"), 0,
                   CmtStatus::ok, "+1234567890", "26/03/05", "12:34:56", 2, "00480069"},
        HeaderCase{"zone_minus_08", cmt("555", "26/03/05,12:34:56-08", 4, 4, "3", "abc"), 0,
                   CmtStatus::ok, "555", "26/03/05", "12:34:56", 1, "abc"},
        HeaderCase{"other_coding_gives_configured", cmt("555", kStamp, 4, 17, "3", "abc"), 0,
                   CmtStatus::ok, "555", "26/03/05", "12:34:56", 1, "abc"},
        HeaderCase{"hex_modem_doubles", cmt("555", kStamp, 4, 0, "2", "4869"), 2, CmtStatus::ok,
                   "555", "26/03/05", "12:34:56", 0, "4869"},
        HeaderCase{"takes_only_length", cmt("555", kStamp, 4, 0, "2", "Hello"), 0, CmtStatus::ok,
                   "555", "26/03/05", "12:34:56", 0, "He"},
        HeaderCase{"sender_of_50", cmt(std::string(50, '9'), kStamp, 4, 0, "1", "x"), 0,
                   CmtStatus::ok, "99999999999999999999999999999999999999999999999999",
                   "26/03/05", "12:34:56", 0, "x"},
        HeaderCase{"hex_160_septets_fit", cmt("555", kStamp, 4, 0, "160", k320hex), 2,
                   CmtStatus::ok, "555", "26/03/05", "12:34:56", 0, k320hex},
        HeaderCase{"ucs2_70_fit", cmt("555", kStamp, 4, 8, "70", std::string(280, '0')), 0,
                   CmtStatus::ok, "555", "26/03/05", "12:34:56", 2, std::string(280, '0')},
        HeaderCase{"sender_of_51", cmt(std::string(51, '9'), kStamp, 4, 0, "1", "x"), 0,
                   CmtStatus::sender_too_long},
        HeaderCase{"hex_161_septets_too_long", cmt("555", kStamp, 4, 0, "161", k320hex + "00"), 2,
                   CmtStatus::too_long},
        HeaderCase{"ucs2_81_too_long", cmt("555", kStamp, 4, 8, "81", std::string(324, '0')), 0,
                   CmtStatus::too_long},
        HeaderCase{"length_0", cmt("555", kStamp, 4, 0, "0", ""), 0, CmtStatus::zero_length},
        HeaderCase{"mms", cmt("555", kStamp, 64, 245, "5", "Hello"), 0, CmtStatus::mms},
        HeaderCase{"udh_below_64_is_text", cmt("555", kStamp, 64, 0, "5", "Hello"), 0,
                   CmtStatus::ok, "555", "26/03/05", "12:34:56", 0, "Hello"},
        HeaderCase{"no_values_after_stamp",
                   "+CMT: \"555\",,\"26/03/05,12:34:56+04\"\r\nHello\r\n", 0,
                   CmtStatus::lost_csdh},
        HeaderCase{"field_too_long", "+CMT: \"555\",,\"26/03/05,12:34:56+04\",14500,4,0,0,"
                                     "\"+1555\",145,5\r\nHello\r\n",
                   0, CmtStatus::lost_csdh},
        HeaderCase{"empty_field", "+CMT: \"555\",,\"26/03/05,12:34:56+04\",145,,0,0,"
                                  "\"+1555\",145,5\r\nHello\r\n",
                   0, CmtStatus::lost_csdh},
        HeaderCase{"sca_of_33", cmt("555", kStamp, 4, 0, "5", "Hello",
                                    "\"" + std::string(31, '1') + "\""),
                   0, CmtStatus::lost_csdh},
        HeaderCase{"length_of_6", cmt("555", kStamp, 4, 0, "000005", "Hello"), 0,
                   CmtStatus::lost_csdh},
        HeaderCase{"no_cmt_quote", "+CMT: 555,,\"26/03/05,12:34:56+04\"\r\n", 0,
                   CmtStatus::bad_stamp},
        HeaderCase{"empty_sender", cmt("", kStamp, 4, 0, "5", "Hello"), 0, CmtStatus::bad_stamp},
        HeaderCase{"sender_quote_on_next_line", "+CMT: \"555\r\n\",,\"26/03/05,12:34:56+04\"", 0,
                   CmtStatus::bad_stamp},
        HeaderCase{"date_of_7", cmt("555", "26/3/05,12:34:56+04", 4, 0, "5", "Hello"), 0,
                   CmtStatus::bad_stamp},
        HeaderCase{"time_of_9", cmt("555", "26/03/05,12:34:567+04", 4, 0, "5", "Hello"), 0,
                   CmtStatus::bad_stamp},
        HeaderCase{"no_zone_sign", cmt("555", "26/03/05,12:34:56 04", 4, 0, "5", "Hello"), 0,
                   CmtStatus::bad_stamp},
        HeaderCase{"data_short", cmt("555", kStamp, 4, 0, "9", "Hello"), 0,
                   CmtStatus::incomplete},
        HeaderCase{"data_without_line_end", "+CMT: \"555\",,\"26/03/05,12:34:56+04\",145,4,0,0,"
                                            "\"+1555\",145,5\r\nHello",
                   0, CmtStatus::incomplete},
        // The length runs to the line end: without one it is as missing as
        // any header value.
        HeaderCase{"header_line_not_ended", "+CMT: \"555\",,\"26/03/05,12:34:56+04\",145,4,0,0,"
                                            "\"+1555\",145,5",
                   0, CmtStatus::lost_csdh}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST(CmtHeader, LooksOnlyAtItsOwnLine) {
  // The comma after the sender lies on the next line: not found.
  reception::CmtText m;
  // The values on the second line are well formed, so a search through the whole text would find
  // them and accept a header that its own line does not hold.
  EXPECT_EQ(reception::parse_cmt_text("+CMT: \"555\"\r\n,,\"26/03/05,12:34:56+04\",145,4,0,0",
                                      0, 0, &m),
            CmtStatus::bad_stamp);
}

TEST(CmtHeader, EveryTruncationRefusedCleanly) {
  // A read can end anywhere inside a delivery: every cut is refused, never
  // taken as a message and never read past its end.
  const std::string whole = cmt("+1234567890", kStamp, 4, 0, "5", "Hello");
  // The longest cut tried lacks both CR and LF; the one that ends on a lone CR is left out. The
  // whole text is parsed afterwards to show that the refusals come from the cutting.
  for (size_t n = 0; n < whole.size() - 1; ++n) {
    reception::CmtText m;
    const std::string cut = whole.substr(0, n);
    EXPECT_NE(reception::parse_cmt_text(cut, 0, 0, &m), CmtStatus::ok) << cut;
  }
  reception::CmtText m;
  EXPECT_EQ(reception::parse_cmt_text(whole, 0, 0, &m), CmtStatus::ok);
}

TEST(PduLocation, EveryTruncationRefusedCleanly) {
  // The service-centre part is 07 and seven octets, followed by the 27 octets announced. The text
  // ends with the last digit and has no line end, so even the cut that loses one digit must be
  // refused.
  const std::string whole =
      "+CMT: ,27\r\n07919761989901F0040A912143658709000062305021436500"
      "0AE8329BFD4697D9EC37";
  for (size_t n = 0; n < whole.size(); ++n) {
    reception::PduLocation where;
    EXPECT_NE(reception::locate_pdu(whole.substr(0, n), "+CMT:", 1, &where), PduStatus::ok) << n;
  }
}

TEST(ReceivedDatagram, ExactFormatAndCapacity) {
  // Fields are separated by ^|^, and the separator also follows the last one. The number after the
  // text is the encoding.
  EXPECT_EQ(reception::received_datagram(0, "+1234567890", "26/03/05", "12:34:56", "Hello", 0),
            "SMSG0^|^+1234567890^|^26/03/05^|^12:34:56^|^Hello^|^0^|^");
  // The longest sender and text fit what the server reads.
  const std::string text(reception::kTextCapacity, 'x');
  EXPECT_NE(reception::received_datagram(0, std::string(50, '1'), "26/03/05", "12:34:56", text.c_str(), 2),
            "");
  // Text that does not fit gives an empty string, not a shortened datagram, so a caller can tell
  // it from a report.
  EXPECT_EQ(reception::received_datagram(0, "1", "d", "t", std::string(700, 'x').c_str(), 0), "");
}

TEST(MungValue, ParsesEveryBase) {
  struct Case {
    const char* value;
    int expected;
  };
  // The value is read as decimal, as hexadecimal after 0x and as octal after a leading 0. Only the
  // low byte counts: 288 is 256 + 32 and gives 32, while 256 leaves 0. Zero, text without digits
  // and 43, the plus sign itself, give -1, which means no replacement.
  for (const Case& c : {Case{"32", 32}, Case{"0x20", 32}, Case{"040", 32}, Case{"288", 32},
                        Case{"43", -1}, Case{"0x2B", -1}, Case{"", -1}, Case{"0", -1},
                        Case{"256", -1}, Case{"abc", -1}}) {
    EXPECT_EQ(reception::mung_char_from_value(c.value), c.expected) << c.value;
  }
  EXPECT_EQ(reception::mung_char_from_value(nullptr), -1);
}

TEST(DecodedText, HexModeMungAndConversion) {
  struct Case {
    const char* data;
    int encoding;
    int modem_encoding;
    int mung;
    bool convert;
    std::string expected;
  };
  // Digits are turned into characters only when the modem's character set is hexadecimal (2 or 3
  // here) and the message is not UCS2. The plus sign is replaced after that: "2B31" first becomes
  // "+1" and then "_1". A replacement of -1 leaves the plus sign as it is.
  const Case cases[] = {
      {"Hello", 0, 0, -1, true, "Hello"},
      {"48656C6C6F", 0, 2, -1, true, "Hello"},      // hexadecimal character set
      {"48656c6c6f", 1, 3, -1, false, "Hello"},     // 8-bit data, lower case digits
      {"00480069", 2, 2, -1, false, "00480069"},    // UCS2 stays hexadecimal
      {"a+b+c", 0, 0, ' ', true, "a b c"},
      {"a+b", 1, 0, -1, false, "a+b"},
      {"2B31", 1, 2, '_', false, "_1"},             // mung after the hex conversion
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reception::decode_received_text(c.data, c.encoding, c.modem_encoding, c.mung,
                                              c.convert, SevenBitCode::pccp437),
              c.expected)
        << c.data;
  }
}

TEST(DecodedText, ZeroSeptetInHexModeIsAtSign) {
  // GSM "@" is code 0: the text must not end there, and "+" after it is munged.
  EXPECT_EQ(reception::decode_received_text("00412B", 0, 2, ' ', true, SevenBitCode::gsm), "@A ");
}

TEST(PduLocation, FindsTransferUnit) {
  struct Case {
    const char* name;
    std::string text;
    const char* prefix;
    int commas;
    PduStatus status;
    int length;
    size_t offset;
  };
  const std::string tpdu = "040A912143658709000062305021436500" "0AE8329BFD4697D9EC37";  // 27 octets
  const std::string sca = "07919761989901F0";
  // The offset is that of the transfer unit, after the service-centre part. "+CMT: ,27" and its
  // line end take 11 characters, so "00" gives 13, and a service centre of 16 digits gives 27. The
  // comma count tells where the length stands: after one comma in "+CMT:", after two in "+CMGR:".
  const Case cases[] = {
      {"cmt_no_sca", "+CMT: ,27\r\n00" + tpdu + "\r\n", "+CMT:", 1, PduStatus::ok, 27, 13},
      {"cmt_with_sca", "+CMT: ,27\r\n" + sca + tpdu, "+CMT:", 1, PduStatus::ok, 27, 11 + 16},
      {"cr_without_lf", "+CMT: ,27\r00" + tpdu, "+CMT:", 1, PduStatus::ok, 27, 12},
      {"cmgr", "+CMGR: 0,,27\r\n00" + tpdu + "\r\n\r\nOK\r\n", "+CMGR:", 2, PduStatus::ok, 27,
       16},
      {"length_12", "+CMT: ,12\r\n00" + tpdu, "+CMT:", 1, PduStatus::short_length, 12, 0},
      {"short_text", "+CMT: ,27\r\n00", "+CMT:", 1, PduStatus::bad_start, -1, 0},
      {"wrong_prefix", "+CMGR: ,27\r\n00" + tpdu, "+CMT:", 1, PduStatus::bad_start, -1, 0},
      {"no_comma", "+CMT: 27\r\n00" + tpdu, "+CMT:", 1, PduStatus::no_length, -1, 0},
      {"no_cr", "+CMT: ,27 00" + tpdu, "+CMT:", 1, PduStatus::no_line_end, 27, 0},
      {"pdu_short", "+CMT: ,28\r\n00" + tpdu, "+CMT:", 1, PduStatus::short_pdu, 28, 0},
      {"sca_beyond_end", "+CMT: ,27\r\nFF" + tpdu, "+CMT:", 1, PduStatus::short_pdu, 27, 0},
  };
  for (const Case& c : cases) {
    reception::PduLocation where;
    EXPECT_EQ(reception::locate_pdu(c.text, c.prefix, c.commas, &where), c.status) << c.name;
    // The length is checked on refusals too: it stays -1 until it has been read, so "no_cr"
    // already shows 27 and "no_comma" does not.
    EXPECT_EQ(where.length, c.length) << c.name;
    if (c.status == PduStatus::ok) {
      EXPECT_EQ(where.tpdu_offset, c.offset) << c.name;
    }
  }
}

TEST(MessageData, WhatAMessageLineAnnounces) {
  // A count tells the channel how many characters of text belong to the message, whatever they
  // contain. A count of 0 leaves it at the next line, which is also the fallback when the length
  // is absent, above 320 or too wide.
  struct Case {
    const char* header;
    bool pdu;
    bool follows;
    size_t count;
  } cases[] = {
      {"+CMT: \"+1\",,\"26/03/05,12:34:56+04\",145,4,0,0,\"+1\",145,5", false, true, 5},
      {"+CMGL: 2,\"REC UNREAD\",\"+1\",,\"26/03/05,12:34:56+04\",145,160", false, true, 160},
      {"+CMT: \"+1\",,\"26/03/05,12:34:56+04\"", false, true, 0},  // no length: the next line
      {"+CMT: \"+1\",,\"26/03/05,12:34:56+04\",145,4,0,0,\"+1\",145,321", false, true, 0},  // too long
      {"+CMT: \"+1\",,\"26/03/05,12:34:56+04\",145,4,0,0,\"+1\",145,000005", false, true, 0},
      {"+CMT: ,27", true, true, 0},  // a PDU is one line
  };
  for (const Case& c : cases) {
    const at::Body b = reception::message_data(c.header, c.pdu);
    EXPECT_EQ(b.follows, c.follows) << c.header;
    EXPECT_EQ(b.count, c.count) << c.header;
  }
}

// ---- the whole path over a scripted modem --------------------------------

// A "+CMT:" line and the line after it as the channel hands them over.
at::Record record_of(const std::string& text) {
  // Without a line end the whole text becomes the line and the body stays empty, though has_body
  // is still set. A body with no line end of its own runs to the end of the text.
  at::Record r;
  const size_t end = text.find("\r\n");
  r.line = text.substr(0, end);
  r.has_body = true;
  if (end != std::string::npos) {
    const size_t body_end = text.find("\r\n", end + 2);
    r.body = text.substr(end + 2, body_end == std::string::npos ? std::string::npos : body_end - end - 2);
  }
  return r;
}

// The tests call modem() before deliver(), which works through modem_, and sink() where a report
// should reach a server. Without sink() there is no socket and sending fails.
class CmtReception : public recvtest::ReceptionTest {
 protected:
  // Injects text and lets the main loop's reception take it in.
  void deliver(const std::string& text) {
    // One call of the reception follows each injection, so a test decides by its deliver() calls
    // how a delivery is split into reads.
    modem_->inject(text);
    reception().receive_new_sms();
  }
};

TEST_F(CmtReception, TextMessageReportedLoggedAndAcknowledged) {
  modem();
  sink();
  deliver("\r\n" + cmt("+1234567890", kStamp, 4, 0, "5", "Hello"));
  EXPECT_EQ(sink().take(), std::vector<std::string>{
                               "SMSG0^|^+1234567890^|^26/03/05^|^12:34:56^|^Hello^|^0^|^"});
  // The full command list is compared, so the acknowledgement is shown to be sent once and with
  // nothing else around it.
  EXPECT_EQ(modem_->commands(), std::vector<std::string>{"AT+CNMA"});
  EXPECT_EQ(p().modem.stats.received_count, 1);
  EXPECT_EQ(root_.count("recvlog: [RECV FROM] : +1234567890 : [MSG] : Hello"), 1u);
  EXPECT_GE(root_.count("receive_cmt_sms: "), 1u);  // the module's source name
  EXPECT_GE(root_.count("Call function to send:[AT+CNMA]"), 1u);
}

// The server away: the message is kept for it and acknowledged; once no more
// can be kept it is left unacknowledged, for the network to deliver again.
TEST_F(CmtReception, ServerAwayKeptThenUnacknowledgedAtTheBound) {
  modem();  // no server socket: every send fails
  // Starts at 1 to leave a single free place. The first delivery takes it, and the log then says
  // 200 kept; the second finds none. The send returns 1 for a report that is only kept.
  for (size_t i = 1; i < HeldReports::kMaxReports; ++i) {
    ASSERT_EQ(p().server.msgcore_send_message(("SMSGapi " + std::to_string(i) + " 0").c_str()), 1);
  }
  deliver("\r\n" + cmt("+1234567890", kStamp, 4, 0, "5", "Hello"));
  EXPECT_EQ(modem_->count("AT+CNMA"), 1);
  EXPECT_EQ(root_.count("Report kept to be sent again (200 kept): [SMSG0^|^+1234567890"), 1u);
  deliver("\r\n" + cmt("+1234567890", kStamp, 4, 0, "5", "Again"));
  // Still one acknowledgement, the first message's. The counter of received messages does not move
  // for the second one either.
  EXPECT_EQ(modem_->count("AT+CNMA"), 1);
  EXPECT_EQ(root_.count("Message not handed to msgcore, not acknowledged."), 1u);
  EXPECT_EQ(p().modem.stats.received_count, 1);
}

TEST_F(CmtReception, Ucs2AndHexCharacterSet) {
  modem();
  sink();
  deliver(cmt("+1234567890", kStamp, 4, 8, "2", "00480069"));
  // From here on the modem is taken to send text as hexadecimal digits, so an announced length of
  // 2 covers the four digits "4869". They are reported as "Hi", whereas the UCS2 message before
  // keeps its digits and is marked with encoding 2.
  p().modem.modem_encoding = 2;
  deliver(cmt("555", kStamp, 4, 0, "2", "4869"));
  EXPECT_EQ(sink().take(), (std::vector<std::string>{
                               "SMSG0^|^+1234567890^|^26/03/05^|^12:34:56^|^00480069^|^2^|^",
                               "SMSG0^|^555^|^26/03/05^|^12:34:56^|^Hi^|^0^|^"}));
  EXPECT_EQ(modem_->count("AT+CNMA"), 2);
  EXPECT_GE(root_.count("Modem in Hex mode, Need to convert message to ASCII:[4869]"), 1u);
}

TEST_F(CmtReception, TwoDeliveriesInOneReadInOrder) {
  modem();
  sink();
  // Both deliveries arrive in one injection and are taken by a single call. Each gets its own
  // acknowledgement, and the reports keep the order of arrival.
  deliver(cmt("111", kStamp, 4, 0, "3", "one") + cmt("222", "26/03/06,01:02:03-08", 4, 0, "3",
                                                     "two"));
  EXPECT_EQ(sink().take(), (std::vector<std::string>{
                               "SMSG0^|^111^|^26/03/05^|^12:34:56^|^one^|^0^|^",
                               "SMSG0^|^222^|^26/03/06^|^01:02:03^|^two^|^0^|^"}));
  EXPECT_EQ(modem_->commands(), (std::vector<std::string>{"AT+CNMA", "AT+CNMA"}));
  EXPECT_EQ(p().modem.stats.received_count, 2);
  EXPECT_EQ(root_.count("Finished reading all +CMT in buffer"), 2u);
}

TEST_F(CmtReception, DroppedButAcknowledged) {
  struct Case {
    std::string text;
    const char* line;
  };
  // Neither message is reported or counted, but both are acknowledged; left unacknowledged, they
  // would be delivered by the network again.
  const Case cases[] = {
      {cmt("555", kStamp, 64, 245, "5", "Hello"),
       ": parse_CMT_message: tty:[/dev/ttyS0], +CMT message contains MMS, ignoring..."},
      {cmt("555", kStamp, 4, 0, "0", ""),
       ": parse_CMT_message: tty:[/dev/ttyS0], Zero Length Message, acknowledge and ignore."},
  };
  modem();
  sink();
  for (const Case& c : cases) {
    deliver(c.text);
    EXPECT_EQ(root_.count(c.line), 1u) << c.line;
  }
  EXPECT_TRUE(sink().take().empty());
  EXPECT_EQ(modem_->commands(), (std::vector<std::string>{"AT+CNMA", "AT+CNMA"}));
  EXPECT_EQ(p().modem.stats.received_count, 0);
}

TEST_F(CmtReception, LostHeaderValuesReissueInitCommandsWithoutAcknowledging) {
  modem();
  sink();
  // Nothing follows the stamp, which is how a header looks without AT+CSDH=1. The message is not
  // acknowledged, so the network can deliver it again once the settings have been sent anew.
  deliver("+CMT: \"555\",,\"26/03/05,12:34:56+04\"\r\nHello\r\n");
  EXPECT_TRUE(sink().take().empty());
  EXPECT_EQ(modem_->count("AT+CNMA"), 0);
  EXPECT_EQ(root_.count("Error parsing +CMT: message. Lost AT+CSDH=1 setting. Message[+CMT: "), 1u);
  EXPECT_EQ(root_.count("Resending modem init strings to fix short messages."), 1u);
  EXPECT_EQ(modem_->count("ATE0"), 1);
  // The setting whose loss was noticed must be among the commands sent again, and once only.
  EXPECT_EQ(modem_->count("AT+CSDH=1"), 1);
  EXPECT_EQ(modem_->count("AT+CNMI=2,2,0,0,0"), 1);
}

TEST_F(CmtReception, RefusedWithoutAcknowledgement) {
  struct Case {
    std::string text;
    const char* line;
  };
  // One row for each kind of refusal: a date of seven characters, a sender of 51 digits, and a
  // text one character over the limit of 320.
  const Case cases[] = {
      {cmt("555", "26/3/05,12:34:56+04", 4, 0, "5", "Hello"), "Error parsing +CMT: message."},
      {cmt(std::string(51, '5'), kStamp, 4, 0, "5", "Hello"), "Sender longer than 50 characters"},
      {cmt("555", kStamp, 4, 0, "321", std::string(321, 'a')), "message text is too long"},
  };
  modem();
  sink();
  for (const Case& c : cases) {
    deliver(c.text);
    EXPECT_EQ(root_.count(c.line), 1u) << c.line;
  }
  EXPECT_TRUE(sink().take().empty());
  // An empty command list rules out two things: an acknowledgement, and the initialisation
  // commands that only lost header values bring about.
  EXPECT_TRUE(modem_->commands().empty());
  EXPECT_EQ(root_.count("Error parsing +CMT: message. Message[+CMT: "), 3u);
}

// Data that stops short of what its header announces is waited for; before
// the next command it is given up: refused, not acknowledged.
TEST_F(CmtReception, DataStoppingShortIsGivenUpBeforeTheNextCommand) {
  modem();
  sink();
  // "Hello" with its line end makes seven characters of the nine announced, so the message cannot
  // be complete yet.
  deliver(cmt("555", kStamp, 4, 0, "9", "Hello"));
  EXPECT_TRUE(sink().take(50).empty());
  // Issuing a command is what ends the wait. The refusal is logged, the command itself returns 0,
  // and the command list holds it alone, without an acknowledgement.
  EXPECT_EQ(p().channel.issue_command_and_wait_for_OK("AT+CSQ"), 0);
  EXPECT_EQ(root_.count("message text is incomplete."), 1u);
  EXPECT_EQ(root_.count("Error parsing +CMT: message. Message[+CMT: "), 1u);
  EXPECT_TRUE(sink().take().empty());
  EXPECT_EQ(modem_->commands(), std::vector<std::string>{"AT+CSQ"});
}

TEST_F(CmtReception, PlusMungedFromConfiguration) {
  struct Case {
    const char* config;  // nullptr: no file
    const char* expected;
  };
  // 32 gives a space and 0x5F an underscore. 43 is the plus sign itself and counts as no
  // replacement, like a file without the key or no file.
  const Case cases[] = {
      {"mung_incoming_sms_plus=32\n", "1 2"},
      {"mung_incoming_sms_plus=0x5F\n", "1_2"},
      {"mung_incoming_sms_plus=43\n", "1+2"},
      {"other_key=32\n", "1+2"},
      {nullptr, "1+2"},
  };
  modem();
  sink();
  for (const Case& c : cases) {
    // The file changes between deliveries to the same process, so each result depends on the
    // setting being looked up again. Only the text is changed: the sender "+555" keeps its plus
    // sign.
    if (c.config != nullptr) {
      root_.write("/var/config/mung.conf", c.config);
    } else {
      root_.remove("/var/config/mung.conf");
    }
    deliver(cmt("+555", kStamp, 4, 0, "3", "1+2"));
    EXPECT_EQ(sink().take(), std::vector<std::string>{"SMSG0^|^+555^|^26/03/05^|^12:34:56^|^" +
                                                      std::string(c.expected) + "^|^0^|^"})
        << (c.config ? c.config : "no file");
  }
}

// A delivery inside another command's answer is reported as it comes; its
// acknowledgement waits until that exchange is over.
TEST_F(CmtReception, InsideAnAnswerAcknowledgedAfterTheExchange) {
  // The scripted modem puts the delivery between the information line and the final OK of this one
  // command; other commands get a plain OK.
  modem([](const std::string& command, int) {
    if (command != "AT+CPMS?") return std::string("\r\nOK\r\n");
    return "\r\n+CPMS: \"SM\",1,30\r\n\r\n" + cmt("555", kStamp, 4, 0, "2", "OK") + "\r\nOK\r\n";
  });
  sink();
  AtChannel& ch = p().channel;
  ch.write_line("AT+CPMS?");
  ASSERT_GT(ch.wait_for_response(2047, 30), 0);
  // The answer holds neither the delivery's header nor its text. Had the text "OK" been taken for
  // a result code, the answer would have ended too early.
  EXPECT_EQ(ch.answer().text(), "+CPMS: \"SM\",1,30\r\nOK\r\n");  // the message's "OK" is its text
  EXPECT_EQ(sink().take(), std::vector<std::string>{"SMSG0^|^555^|^26/03/05^|^12:34:56^|^OK^|^0^|^"});
  // The report is already out while the acknowledgement is not: a command written now would fall
  // into an exchange still open. complete() closes it and lets AT+CNMA go.
  EXPECT_EQ(modem_->commands(), std::vector<std::string>{"AT+CPMS?"});
  ch.complete();
  EXPECT_EQ(modem_->commands(), (std::vector<std::string>{"AT+CPMS?", "AT+CNMA"}));
}

// A message's text is data: a complete delivery, an indication or a result code
// inside it is reported as the text and changes nothing else.
TEST_F(CmtReception, TextHoldingDeliveriesAndIndicationsIsOneMessage) {
  // A full delivery with its own line ends. Because the outer header announces the real size of
  // the text, the inner one is passed over by count and not read as a header.
  const std::string spoof = "\r\n+CMT: \"+19995550000\",,\"26/03/05,12:34:56+04\",145,4,0,0,\"+1\",145,6\r\nSPOOF!";
  const std::string texts[] = {spoof, "+WIND: 0", "+CMTI: \"SM\",3", "OK", "ERROR", "> "};
  modem();
  sink();
  // Set beforehand so that a change by the "+WIND: 0" text would show. The queue check after the
  // loop does the same for "+CMTI:".
  p().modem.modem_enabled = 1;
  for (const std::string& text : texts) {
    deliver("\r\n" + cmt("555", kStamp, 4, 0, std::to_string(text.size()), text));
    EXPECT_EQ(sink().take(), std::vector<std::string>{"SMSG0^|^555^|^26/03/05^|^12:34:56^|^" + text + "^|^0^|^"})
        << text;
  }
  EXPECT_EQ(p().modem.modem_enabled, 1);
  EXPECT_STREQ(p().reception.cmti_queue, "");
  // Six texts, six acknowledgements and no other command: an inner delivery taken as a message
  // would have added one.
  EXPECT_EQ(modem_->count("AT+CNMA"), 6);
  EXPECT_EQ(modem_->commands().size(), 6u);
}

// A delivery cut between two reads is taken once, when it is whole.
TEST_F(CmtReception, CutBetweenTwoReadsTakenOnce) {
  modem();
  sink();
  const std::string whole = "\r\n" + cmt("555", kStamp, 4, 0, "11", "Hello there");
  // The first cut falls inside the field "145" of the header, the second between the CR and the LF
  // that end the header line. Neither part may be reported or lost.
  deliver(whole.substr(0, 40));
  deliver(whole.substr(40, 30));
  EXPECT_TRUE(sink().take(50).empty());
  deliver(whole.substr(70));
  EXPECT_EQ(sink().take(), std::vector<std::string>{"SMSG0^|^555^|^26/03/05^|^12:34:56^|^Hello there^|^0^|^"});
  EXPECT_EQ(modem_->commands(), std::vector<std::string>{"AT+CNMA"});
}

TEST_F(CmtReception, SignalReadingTakenFromAnyRead) {
  modem();
  // No command was issued, so the reading is picked up by the reception itself. Of the two values
  // only the first, 17, is stored.
  deliver("\r\n+CSQ: 17,99\r\n\r\nOK\r\n");
  EXPECT_STREQ(p().modem.stats.sigVal, "17");
}

TEST_F(CmtReception, PduMessageReportedAndAcknowledged) {
  modem();
  sink();
  // With this flag set, the line after "+CMT:" is read as a PDU and the header holds just its
  // length.
  p().modem.modem_pdu_mode = 1;
  // From +1234567890 (international), 26/03/05 12:34:56, "hellohello" in 7-bit.
  deliver("\r\n+CMT: ,27\r\n07919761989901F0040A912143658709000062305021436500"
          "0AE8329BFD4697D9EC37\r\n");
  // The sender is reported without a plus sign although its type octet 91 marks it as
  // international. The pairs 21 43 65 87 09 are swapped back to 1234567890, and 62 30 50 gives the
  // date 26/03/05.
  EXPECT_EQ(sink().take(), std::vector<std::string>{
                               "SMSG0^|^1234567890^|^26/03/05^|^12:34:56^|^hellohello^|^0^|^"});
  EXPECT_EQ(modem_->commands(), std::vector<std::string>{"AT+CNMA"});
  EXPECT_EQ(root_.count("Send acknowledgement to modem for received message."), 1u);
}

TEST_F(CmtReception, PduRefusals) {
  struct Case {
    std::string text;
    bool acknowledged;
    const char* line;
  };
  // In the second case the first octet 06 has 2 in its low two bits, where a delivered message has
  // 0. In the third, 24 stands in the data coding octet of an otherwise good message.
  const Case cases[] = {
      // Length of 12 octets or less.
      {"+CMT: ,12\r\n00040A91214365870900006230502143650000\r\n", false,
       "Error parsing PDU +CMT message!"},
      // Message type 2 in the first octet.
      {"+CMT: ,27\r\n00060A912143658709000062305021436500"
       "0AE8329BFD4697D9EC37\r\n",
       false, "Error parsing PDU +CMT message!"},
      // Compressed (data coding 0x24): acknowledged and dropped.
      {"+CMT: ,27\r\n00040A912143658709002462305021436500"
       "0AE8329BFD4697D9EC37\r\n",
       true, "Message is compressed. Compression is not supported, rejecting message."},
  };
  modem();
  sink();
  p().modem.modem_pdu_mode = 1;
  for (const Case& c : cases) {
    // Commands add up over the loop, so each case is judged by the difference from this count.
    const int before = modem_->count("AT+CNMA");
    // The return value is -1 in all three cases; only the acknowledgement tells a dropped message
    // from a refused one.
    EXPECT_EQ(reception().PDU_CMT_parse_msg(record_of(c.text)), -1) << c.text;
    // The parser only leaves the acknowledgement waiting, since it is called here outside the
    // normal reception. Without this call the third case would show none.
    p().channel.run_follow_ups();
    EXPECT_EQ(modem_->count("AT+CNMA") - before, c.acknowledged ? 1 : 0) << c.text;
    EXPECT_GE(root_.count(c.line), 1u) << c.line;
  }
  EXPECT_TRUE(sink().take().empty());
}

}  // namespace
