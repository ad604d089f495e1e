// Decoding what the stand-ins of the inbox and outbox writers recorded, and the
// JSON and text forms smsctl prints them in.
#include "tools/smsctl/records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/common/escape.h"
#include "tools/smsctl/json.h"
#include "tools/smsctl/request_file.h"
#include "tools/smsctl/text.h"

namespace {

// Escaping keeps a datagram with line breaks or raw bytes on one line; the parser has to undo it,
// which the comparison with m.datagram checks.
std::string inbox_line(const std::string& datagram) {
  return "1700000000.250 4242 message " + tools::escape(datagram);
}

// The text may itself contain "^|^": in "a^|^b|c^^|^0^|^" it is "a^|^b|c^". The sender, date and
// time are therefore found from the front, but the coding has to be found from the end.
TEST(SmsctlInbox, ReceivedMessagesAreSplitAndDecoded) {
  struct Case {
    std::string datagram;
    bool well_formed;
    const char* sender;
    // What is expected depends on the coding: 0 turns Latin-1 bytes into UTF-8, 2 reads hex UCS2
    // and joins surrogate pairs, and 1 shows the bytes as hex after "0x".
    const char* text;  // UTF-8
    const char* coding;
  } cases[] = {
      {"SMSG0^|^+4917012345^|^26/03/05^|^12:34:56^|^Hello gateway^|^0^|^", true, "+4917012345", "Hello gateway", "0"},
      {"SMSG0^|^555^|^26/03/05^|^12:34:56^|^two\nlines\\^|^0^|^", true, "555", "two\nlines\\", "0"},
      {"SMSG0^|^555^|^26/03/05^|^12:34:56^|^Gr\xFC\xDF" "e^|^0^|^", true, "555", "Gr\xC3\xBC\xC3\x9F" "e", "0"},
      {"SMSG0^|^555^|^26/03/05^|^12:34:56^|^00480069D83DDE00^|^2^|^", true, "555", "Hi\xF0\x9F\x98\x80", "2"},
      {"SMSG0^|^555^|^26/03/05^|^12:34:56^|^a^|^b|c^^|^0^|^", true, "555", "a^|^b|c^", "0"},
      {"SMSG0^|^555^|^26/03/05^|^12:34:56^|^\x01\xFF^|^1^|^", true, "555", "0x01ff", "1"},
      {"SMSG0^|^555^|^26/03/05", false, "", "", ""},
      {"LB_UP", false, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(tools::escape(c.datagram));
    smsctl::InboxMessage m;
    // The return value says only that the line records a message. A datagram that cannot be split,
    // such as "LB_UP", still returns true and is reported through well_formed, with its bytes
    // kept.
    ASSERT_TRUE(smsctl::parse_inbox_line(inbox_line(c.datagram), &m));
    EXPECT_EQ(m.recorded, "1700000000.250");
    EXPECT_EQ(m.datagram, c.datagram);
    EXPECT_EQ(m.well_formed, c.well_formed);
    if (!c.well_formed) continue;
    // The modem is the digit that directly follows "SMSG" in the first field.
    EXPECT_EQ(m.modem, "0");
    EXPECT_EQ(m.sender, c.sender);
    EXPECT_EQ(m.date, "26/03/05");
    EXPECT_EQ(m.time, "12:34:56");
    EXPECT_EQ(m.text_utf8, c.text);
    EXPECT_EQ(m.coding, c.coding);
  }
  smsctl::InboxMessage m;
  // Lines for other events, or without the expected layout, are refused outright.
  EXPECT_FALSE(smsctl::parse_inbox_line("1700000000.250 4242 listening /var/run/INBOXSQL_SMS", &m));
  EXPECT_FALSE(smsctl::parse_inbox_line("garbage", &m));
}

// An outbox record as the server writes it: counted fields, integers in this
// machine's byte order.
std::string outbox_record(const std::string& recipients, int32_t outcome, int32_t encoding, uint32_t id,
                          const std::string& text, const std::string& user) {
  std::string out;
  // Copies the integer's bytes as they lie in memory, which gives the machine's own order without
  // a test for it.
  auto word = [&](uint32_t v) {
    char b[4];
    std::memcpy(b, &v, 4);
    out.append(b, 4);
  };
  word(static_cast<uint32_t>(recipients.size()));
  out += recipients;
  word(static_cast<uint32_t>(outcome));
  word(static_cast<uint32_t>(encoding));
  word(id);
  word(static_cast<uint32_t>(text.size()));
  out += text;
  word(static_cast<uint32_t>(user.size()));
  return out + user;
}

TEST(SmsctlOutbox, RecordsAreDecodedFieldByField) {
  // Six words of 4 bytes, then 18 bytes of recipients, 11 of text and 5 of user: 58 bytes in all.
  std::string bytes = outbox_record(",5551234,staff,Ann", 0, 0, 17, "Hello there", "admin");
  smsctl::OutboxRecord r;
  ASSERT_TRUE(smsctl::parse_outbox_line(
      "1700000000.500 77 add /var/tmpABC size=" + std::to_string(bytes.size()) + " content=" + tools::to_hex(bytes), &r));
  EXPECT_TRUE(r.well_formed);
  EXPECT_FALSE(r.missing);
  EXPECT_EQ(r.path, "/var/tmpABC");
  // A comma stands before each recipient, so the leading one must not yield an empty first entry.
  EXPECT_EQ(r.recipients, (std::vector<std::string>{"5551234", "staff", "Ann"}));
  EXPECT_EQ(r.outcome, 0);
  EXPECT_EQ(r.encoding, 0);
  EXPECT_EQ(r.job_id, 17u);
  EXPECT_EQ(r.text_utf8, "Hello there");
  EXPECT_EQ(r.user, "admin");

  smsctl::OutboxRecord u;
  // Decodes the bytes directly, without a log line around them. With encoding 2 the text is hex
  // UCS2, so "00C4" becomes the two UTF-8 bytes C3 84; "__ALL__" stays an ordinary recipient
  // string.
  ASSERT_TRUE(smsctl::decode_outbox_record(outbox_record(",__ALL__", 5, 2, 0, "00C4", "admin"), &u));
  EXPECT_EQ(u.recipients, std::vector<std::string>{"__ALL__"});
  EXPECT_EQ(u.outcome, 5);
  EXPECT_EQ(u.text_utf8, "\xC3\x84");
}

TEST(SmsctlOutbox, DamagedRecordsAreRefused) {
  const std::string good = outbox_record(",555", 0, 0, 1, "Hi", "admin");
  smsctl::OutboxRecord r;
  EXPECT_TRUE(smsctl::decode_outbox_record(good, &r));
  // The record has 35 bytes. The cuts leave nothing, part of the first count, the recipients
  // without an outcome (4 + 4 bytes), and a user one byte short.
  for (size_t cut : {size_t{0}, size_t{3}, size_t{8}, good.size() - 1})
    EXPECT_FALSE(smsctl::decode_outbox_record(good.substr(0, cut), &r)) << cut;
  // The user has to end exactly at the end of the record; a byte left over is an error too.
  EXPECT_FALSE(smsctl::decode_outbox_record(good + "x", &r));
  std::string huge = good;
  // Four equal bytes read as 2139062143 in either byte order, and stay positive if taken as
  // signed.
  huge[0] = huge[1] = huge[2] = huge[3] = '\x7f';  // a count far beyond the record
  EXPECT_FALSE(smsctl::decode_outbox_record(huge, &r));

  smsctl::OutboxRecord missing;
  // A file that was missing is a valid line with its own flag, not a parse failure.
  ASSERT_TRUE(smsctl::parse_outbox_line("1.0 77 add /var/tmpXYZ missing", &missing));
  EXPECT_TRUE(missing.missing);
  EXPECT_EQ(missing.path, "/var/tmpXYZ");
  smsctl::OutboxRecord bad_hex;
  // As with the inbox, the line is accepted and only its content is marked as damaged.
  ASSERT_TRUE(smsctl::parse_outbox_line("1.0 77 add /var/tmpXYZ size=2 content=zz", &bad_hex));
  EXPECT_FALSE(bad_hex.well_formed);
  EXPECT_FALSE(smsctl::parse_outbox_line("1.0 77 listening /var/run/SQL_SMS", &bad_hex));
}

TEST(SmsctlOutput, JsonStringsAreEscapedAndStayUtf8) {
  EXPECT_EQ(smsctl::json_string("a\"b\\c\n\t\x01"), "\"a\\\"b\\\\c\\n\\t\\u0001\"");
  EXPECT_EQ(smsctl::json_string("Gr\xC3\xBC\xC3\x9F"), "\"Gr\xC3\xBC\xC3\x9F\"");
  // The invalid byte alone is replaced; the "!" after it survives.
  EXPECT_EQ(smsctl::json_string("\xFC!"), "\"\\ufffd!\"");      // Latin-1 byte, not UTF-8
  EXPECT_EQ(smsctl::json_string("\xC3"), "\"\\ufffd\"");          // cut sequence
  // Members appear in the order of the calls, and each call returns the object so that they can be
  // chained.
  EXPECT_EQ(smsctl::JsonObject().text("a", "x").number("b", -3).boolean("c", true).null("d").str(),
            "{\"a\":\"x\",\"b\":-3,\"c\":true,\"d\":null}");
  std::string utf8;
  // UCS2 takes four hex digits a unit, so a length of three is refused, as is a digit outside the
  // hex range below.
  EXPECT_FALSE(smsctl::ucs2_hex_to_utf8("004", &utf8));
  EXPECT_FALSE(smsctl::ucs2_hex_to_utf8("00G1", &utf8));
  ASSERT_TRUE(smsctl::ucs2_hex_to_utf8("D83D0041", &utf8));  // a lone high surrogate
  // The unpaired half becomes U+FFFD (EF BF BD), and decoding goes on with the next unit, 0041.
  EXPECT_EQ(utf8, "\xEF\xBF\xBD" "A");
}

TEST(SmsctlRequest, RequestsThatCannotBeWrittenAreRefused) {
  // One request is built up through the whole test, so each check depends on the fields set before
  // it.
  smsctl::SendRequest r;
  r.text = "Hi";
  EXPECT_NE(smsctl::check_request(r).find("no recipient"), std::string::npos);
  r.numbers = {"555"};
  EXPECT_EQ(smsctl::check_request(r), "");
  // The section count covers the separator too: "555^|^" is 6 bytes. An empty section keeps its
  // label with a count of 0.
  EXPECT_EQ(smsctl::request_text(r), "admin)|(0)|(2)|(Hi)|(NUMBER:6:555^|^)|(NAME:0:)|(GROUP:0:");
  r.contacts = {"Ann"};
  // "0^|^Ann^|^" is 1 + 3 + 3 + 3 = 10 bytes.
  EXPECT_EQ(smsctl::request_text(r), "admin)|(0)|(2)|(Hi)|(NUMBER:6:555^|^)|(NAME:10:0^|^Ann^|^)|(GROUP:0:");
  r.groups = {"a^|^b"};
  EXPECT_NE(smsctl::check_request(r).find("'a^|^b'"), std::string::npos);
  // Removes the bad group, so that the next refusal can only come from the text.
  r.groups.clear();
  // ")|(" separates the fields of the request, so this text would be read as two fields.
  r.text = "x)|(y";
  EXPECT_NE(smsctl::check_request(r).find("text"), std::string::npos);
}

}  // namespace
