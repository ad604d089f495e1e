// Messages through the real modem process and the simulated modem, in text
// and PDU mode: one span, two spans with markers or joined with a header, and
// a long message of more than ten spans.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/integration/send_gateway.h"

using sendit::Gateway;
using sendit::sent_fields;

namespace {

// 154 characters fill a marked span exactly: "(1of2)" takes 6 of the 160. Together with kB146 the
// text has 300 characters, which makes two spans with markers or with a header.
const std::string kA154(154, 'a');
const std::string kB146(146, 'b');

}  // namespace

TEST(SendText, OneSpanMessage) {
  // An empty string writes no api.conf, which leaves the process in text mode. The gateway is
  // built anew in each round, and its destructor stops the process before the next one starts.
  for (std::string conf : {"", "pdu-status=enable\npdu-combinesend=enable\n"}) {
    SCOPED_TRACE(conf.empty() ? "text mode" : "PDU mode");
    Gateway gw(conf);
    ASSERT_TRUE(gw.start());
    gw.job("/tmp/one-11-0-2", {"5551234"}, "Hello from the gateway");
    gw.announce("api /tmp/one-11-0-2");
    ASSERT_TRUE(gw.wait_report("SMSGapi 11 0")) << gw.box_.log_of("mdmlink");
    auto sent = gw.sent();
    ASSERT_EQ(sent.size(), 1u);
    auto f = sent_fields(sent[0]);
    EXPECT_EQ(f["mode"], conf.empty() ? "text" : "pdu");
    EXPECT_EQ(f["da"], "5551234");
    EXPECT_EQ(f["text"], "Hello from the gateway");
    // No reference means no joining header: a message that fits one span goes out plain, even with
    // combined sending enabled.
    EXPECT_EQ(f.count("ref"), 0u);
    // The whole list is compared, so a second report for the same job would fail here too.
    EXPECT_EQ(sendit::reports_after_start(gw), (std::vector<std::string>{"P_JB", "SMSGapi 11 0"}));
    // The job file and its list line go right after the report.
    EXPECT_TRUE(harness::Sandbox::wait_for([&] { return !gw.box_.exists("/tmp/one-11-0-2"); }, 10));
    EXPECT_EQ(gw.box_.read_file("/var/run/unfinished_jobs"), "");
    EXPECT_EQ(gw.box_.syslog_count("sentlog: [SENT TO] : 5551234"), 1u);
  }
}

// In text mode the modem keeps its PCCP437 character set, so ASCII that the
// GSM alphabet writes as escape pairs goes out as it was typed.
TEST(SendText, TextModeKeepsAsciiPunctuation) {
  const std::string text = "Price [5] {x} ~y^ \\z| @home $3";
  Gateway gw("");
  ASSERT_TRUE(gw.start());
  gw.job("/tmp/punct-13-0-2", {"5551234"}, text);
  gw.announce("api /tmp/punct-13-0-2");
  ASSERT_TRUE(gw.wait_report("SMSGapi 13 0")) << gw.box_.log_of("mdmlink");
  auto sent = gw.sent();
  ASSERT_EQ(sent.size(), 1u);
  // The simulator's listing shows a backslash doubled.
  EXPECT_EQ(sent_fields(sent[0])["text"], "Price [5] {x} ~y^ \\\\z| @home $3") << sent[0];
}

TEST(SendText, TwoSpansCarryMarkersInTextModeAndInPduModeWithoutJoining) {
  for (std::string conf : {"", "pdu-status=enable\npdu-combinesend=disable\n"}) {
    SCOPED_TRACE(conf.empty() ? "text mode" : "PDU mode, not joined");
    Gateway gw(conf);
    ASSERT_TRUE(gw.start());
    gw.job("/tmp/two-12-0-2", {"5551234"}, kA154 + kB146);
    gw.announce("api /tmp/two-12-0-2");
    ASSERT_TRUE(gw.wait_report("SMSGapi 12 0")) << gw.box_.log_of("mdmlink");
    auto sent = gw.sent();
    ASSERT_EQ(sent.size(), 2u);
    auto first = sent_fields(sent[0]);
    auto second = sent_fields(sent[1]);
    // The first span is 6 + 154 = 160 characters, the second 6 + 146 = 152.
    EXPECT_EQ(first["text"], "(1of2)" + kA154);
    EXPECT_EQ(second["text"], "(2of2)" + kB146);
    EXPECT_EQ(first["mode"], conf.empty() ? "text" : "pdu");
    EXPECT_EQ(first.count("ref"), 0u);
    if (!conf.empty()) {
      // First octet 1 is a plain submit without the header flag (0x40), so the phone shows two
      // separate messages and the markers are what orders them.
      EXPECT_EQ(first["fo"], "1");
    }
  }
}

TEST(SendText, JoinedPduSpansShareOneReference) {
  Gateway gw("pdu-status=enable\npdu-combinesend=enable\n");
  ASSERT_TRUE(gw.start());
  const std::string text = kA154 + kB146;
  gw.job("/tmp/joined-13-0-2", {"+4917155512"}, text);
  gw.announce("api /tmp/joined-13-0-2");
  ASSERT_TRUE(gw.wait_report("SMSGapi 13 0")) << gw.box_.log_of("mdmlink");
  auto sent = gw.sent();
  ASSERT_EQ(sent.size(), 2u);
  auto first = sent_fields(sent[0]);
  auto second = sent_fields(sent[1]);
  EXPECT_EQ(first["mode"], "pdu");
  EXPECT_EQ(first["da"], "+4917155512");
  EXPECT_EQ(first["ref"], "5");  // the first reference of a process
  EXPECT_EQ(second["ref"], first["ref"]);
  EXPECT_EQ(first["total"], "2");
  EXPECT_EQ(second["total"], "2");
  EXPECT_EQ(first["seq"], "1");
  EXPECT_EQ(second["seq"], "2");
  // The joining header takes 6 octets, the room of 7 septets, so 160 - 7 = 153 characters remain.
  // The first span holds 153 of the 154 a's; the second starts with the last "a" and has 147
  // characters.
  EXPECT_EQ(first["text"].size(), 153u);
  EXPECT_EQ(first["text"] + second["text"], text);
}

// "[" and "]" are escape pairs in the GSM code; with "[" across the first
// boundary it opens the second span whole, and the spans rejoin exactly.
TEST(SendText, ExtensionCharactersAcrossTheFirstBoundaryStayWhole) {
  struct Case {
    const char* name;
    std::string conf;
    bool joined;
  };
  const Case cases[] = {
      {"PDU mode, not joined", "pdu-status=enable\npdu-combinesend=disable\n", false},
      {"PDU mode, joined", "pdu-status=enable\npdu-combinesend=enable\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Joined spans hold 153 septets, marked ones 154: "[" takes the last and
    // the one after.
    const std::string text = std::string(c.joined ? 152 : 153, 'a') + "[]" + kB146;
    Gateway gw(c.conf + "sevenbit-charset=3gpp\n");
    ASSERT_TRUE(gw.start());
    gw.job("/tmp/ext-16-0-2", {"5551234"}, text);
    gw.announce("api /tmp/ext-16-0-2");
    ASSERT_TRUE(gw.wait_report("SMSGapi 16 0")) << gw.box_.log_of("mdmlink");
    auto sent = gw.sent();
    // "[" needs two septets where one is left: 152 + 2 exceeds 153 when joined, 153 + 2 exceeds
    // 154 with markers. The second span then holds 4 + 146 = 150 septets, so two spans are enough
    // in both cases.
    ASSERT_EQ(sent.size(), 2u);
    std::string joined;
    for (size_t i = 0; i < sent.size(); ++i) {
      auto f = sent_fields(sent[i]);
      std::string body = f["text"];
      if (!c.joined) {
        const std::string marker = "(" + std::to_string(i + 1) + "of2)";
        ASSERT_EQ(body.substr(0, marker.size()), marker) << body;
        body = body.substr(marker.size());
      }
      if (i == 1) {
        // Starting with the full "[]" shows that the escape pair moved over as a unit and was not
        // split between the spans.
        EXPECT_EQ(body.substr(0, 2), "[]");
      }
      joined += body;
    }
    EXPECT_EQ(joined, text);
  }
}

TEST(SendText, ElevenSpansShowTheirTrueNumbers) {
  struct Case {
    const char* name;
    std::string conf;
    bool joined;
  };
  const Case cases[] = {
      {"text mode", "", false},
      {"PDU mode, not joined", "pdu-status=enable\npdu-combinesend=disable\n", false},
      {"PDU mode, joined", "pdu-status=enable\npdu-combinesend=enable\n", true},
  };
  std::string text;
  // The repeating alphabet makes lost or swapped spans visible. A span of 153 characters shifts
  // the starting letter by 23, so the eleven joined spans all begin with different letters.
  for (int i = 0; i < 1600; ++i) text += static_cast<char>('a' + i % 26);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Gateway gw(c.conf);
    ASSERT_TRUE(gw.start());
    gw.job("/tmp/long-14-0-2", {"5551234"}, text);
    gw.announce("api /tmp/long-14-0-2");
    ASSERT_TRUE(gw.wait_report("SMSGapi 14 0", 90)) << gw.box_.log_of("mdmlink");
    auto sent = gw.sent();
    // Joined, 1600 / 153 gives ten full spans and 70 characters more. With markers the room is 153
    // or 152 characters, which also leads to eleven.
    ASSERT_EQ(sent.size(), 11u);
    std::string joined;
    for (size_t i = 0; i < sent.size(); ++i) {
      auto f = sent_fields(sent[i]);
      const std::string& body = f["text"];
      EXPECT_LE(body.size(), 160u);
      if (c.joined) {
        EXPECT_EQ(f["seq"], std::to_string(i + 1));
        EXPECT_EQ(f["total"], "11");
        EXPECT_EQ(f["ref"], "5");
        joined += body;
        continue;
      }
      // The marker grows with the number: "(9of11)" has 7 characters, "(10of11)" has 8. The text
      // room shrinks with it, so the marker's real size is what gets cut off below.
      const std::string marker = "(" + std::to_string(i + 1) + "of11)";
      ASSERT_EQ(body.substr(0, marker.size()), marker) << body;
      joined += body.substr(marker.size());
    }
    EXPECT_EQ(joined, text);
  }
}

TEST(SendText, UnicodeAndEightBitMessages) {
  struct Case {
    int enctype;
    std::string text;
    std::string dcs;
    std::string shown;  // the simulator's text (UCS2) or data (8-bit)
  };
  // UCS2 text is handed over as hex, four digits per character: 0048 0069 0020 263A is "Hi " and
  // U+263A, listed in UTF-8. The 8-bit text is raw bytes and is listed as hex. The coding schemes
  // are 8 for UCS2 and 4 for 8-bit data.
  const Case cases[] = {
      {2, "004800690020263A", "8", "Hi \xE2\x98\xBA"},
      {1, "\x01\x02\x7f", "4", "01027F"},
  };
  for (std::string conf : {"", "pdu-status=enable\npdu-combinesend=enable\n"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE((conf.empty() ? "text mode, enctype " : "PDU mode, enctype ") +
                   std::to_string(c.enctype));
      // Each of the four combinations gets its own gateway, so the same job path and id can be
      // used again without meeting an earlier report.
      Gateway gw(conf, {});
      ASSERT_TRUE(gw.start());
      gw.job("/tmp/enc-15-0-2", {"5551234"}, c.text, c.enctype);
      gw.announce("api /tmp/enc-15-0-2");
      ASSERT_TRUE(gw.wait_report("SMSGapi 15", 60)) << gw.box_.log_of("mdmlink");
      auto sent = gw.sent();
      ASSERT_EQ(sent.size(), 1u);
      auto f = sent_fields(sent[0]);
      EXPECT_EQ(f["dcs"], c.dcs) << sent[0];
      EXPECT_EQ(c.enctype == 2 ? f["text"] : f["data"], c.shown) << sent[0];
    }
  }
}
