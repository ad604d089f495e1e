// The datagrams between the two programs: builders and splitters agree, and
// outside text cannot move a field.
#include "common/wire.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Wire, ReportsAndTheirKinds) {
  EXPECT_EQ(wire::job_report(7, 1), "SMSGapi 7 1");
  // The job number covers the full unsigned 32-bit range, while the result may be negative.
  EXPECT_EQ(wire::job_report(4294967295u, -1), "SMSGapi 4294967295 -1");
  EXPECT_EQ(wire::report_kind(wire::kPendingJobs), wire::ReportKind::pending_jobs);
  // Both kinds start with "SMSG", so what follows decides: "api" marks a job report and a modem
  // number a received message.
  EXPECT_EQ(wire::report_kind("SMSGapi 7 0"), wire::ReportKind::job_report);
  EXPECT_EQ(wire::report_kind("SMSG0^|^x"), wire::ReportKind::received_message);
  EXPECT_EQ(wire::report_kind("SMS"), wire::ReportKind::other);
  EXPECT_EQ(wire::report_kind(""), wire::ReportKind::other);
}

// One datagram and the fields expected from it; a field that is missing is expected as an empty
// string.
struct SplitCase {
  const char* datagram;
  const char* sender;
  const char* date;
  const char* time;
  const char* text;
  const char* coding;
};

// The first four fields are taken from the front and the coding from the back; what lies between
// is the text. In "x^|^y^|^1^|^" the closing separator is dropped, 1 becomes the coding and
// "x^|^y" stays whole. For "ends^|^|^0^|^" the separator before the coding has to be found from
// the right, as a search from the left would cut the text to "ends".
TEST(Wire, ReceivedMessageFields) {
  const SplitCase cases[] = {
      {"SMSG0^|^+15551234^|^26/12/20^|^10:11:12^|^hello^|^0^|^", "+15551234", "26/12/20", "10:11:12",
       "hello", "0"},
      // A lone '^' or '|' stays in the text; the coding is still the last field.
      {"SMSG0^|^+1^|^d^|^t^|^a^b|c^|^2^|^", "+1", "d", "t", "a^b|c", "2"},
      // A text holding the separator, or ending in half of one, is kept whole.
      {"SMSG0^|^+1^|^d^|^t^|^x^|^y^|^1^|^", "+1", "d", "t", "x^|^y", "1"},
      {"SMSG0^|^+1^|^d^|^t^|^ends^|^|^0^|^", "+1", "d", "t", "ends^|", "0"},
      {"SMSG0^|^+1^|^d^|^t^|^^|^0^|^", "+1", "d", "t", "", "0"},
      // Without the closing separator.
      {"SMSG0^|^+1^|^d^|^t^|^hi^|^0", "+1", "d", "t", "hi", "0"},
      // Too few fields: what is there is taken, the rest is empty.
      {"SMSG0^|^+1^|^d^|^t^|^hi^|^", "+1", "d", "t", "hi", ""},
      {"SMSG0^|^+1^|^", "+1", "", "", "", ""},
      {"SMSG", "", "", "", "", ""},
  };
  for (const SplitCase& c : cases) {
    const wire::ReceivedFields f = wire::split_received(c.datagram);
    EXPECT_EQ(f.sender, c.sender) << c.datagram;
    EXPECT_EQ(f.date, c.date) << c.datagram;
    EXPECT_EQ(f.time, c.time) << c.datagram;
    EXPECT_EQ(f.text, c.text) << c.datagram;
    EXPECT_EQ(f.coding, c.coding) << c.datagram;
  }
  // The log lists the plain split, and a datagram is read up to a zero byte.
  EXPECT_EQ(wire::split_received(std::string("SMSG0^|^a^|^b\0^|^c", 17)).fields,
            (std::vector<std::string>{"SMSG0", "a", "b"}));
}

TEST(Wire, ReceivedMessageBuiltAndSplitBack) {
  wire::ReceivedMessage m;
  m.modem_index = 0;
  m.sender = "+15551234567";
  m.date = "26/03/05";
  m.time = "12:34:56";
  // The text holds a separator and ends in half of one. It is sent unchanged, since the splitter
  // can find its end from the back.
  m.text = "a ^|^ text ^|";
  m.encoding = 2;
  const std::string d = wire::received_message(m);
  EXPECT_EQ(d, "SMSG0^|^+15551234567^|^26/03/05^|^12:34:56^|^a ^|^ text ^|^|^2^|^");
  const wire::ReceivedFields f = wire::split_received(d);
  EXPECT_EQ(f.modem, "SMSG0");
  EXPECT_EQ(f.sender, m.sender);
  EXPECT_EQ(f.text, m.text);
  EXPECT_EQ(f.coding, "2");
}

// An alphanumeric sender is chosen by whoever sent the message: it must not be
// able to put a number of its choice into the date, time or text positions.
TEST(Wire, SenderCannotMoveTheFieldsBehindIt) {
  wire::ReceivedMessage m;
  m.sender = "x^|^+15550001111^|^";
  m.date = "26/03/05";
  m.time = "12:34:56";
  m.text = "hi";
  const wire::ReceivedFields f = wire::split_received(wire::received_message(m));
  // Each '|' of the sender becomes a space, so no separator is left and the length stays the same.
  // The sender is cut at the first separator, so unlike the text it cannot carry one.
  EXPECT_EQ(f.sender, "x^ ^+15550001111^ ^");
  EXPECT_EQ(f.date, "26/03/05");
  EXPECT_EQ(f.time, "12:34:56");
  EXPECT_EQ(f.text, "hi");
}

TEST(Wire, ReceivedMessageNeverLongerThanTheServerReads) {
  wire::ReceivedMessage m;
  m.sender = "+1";
  m.date = "26/03/05";
  m.time = "12:34:56";
  // The size with an empty text is everything around the text, so kReportMax - fixed characters
  // fill the datagram exactly.
  const size_t fixed = wire::received_message(m).size();
  m.text = std::string(wire::kReportMax - fixed, 'x');
  EXPECT_EQ(wire::received_message(m).size(), wire::kReportMax);
  m.text += "x";
  // One byte too many gives an empty string and not a shortened datagram, so a caller has to check
  // for an empty result.
  EXPECT_EQ(wire::received_message(m), "");
}

TEST(Wire, JobAnnouncements) {
  // A broadcast needs a number and a path that is not empty, or it counts as other. A path ends at
  // a zero byte, so "/tmp/x" is taken from the eleven bytes of the last row.
  struct Case {
    std::string datagram;
    wire::JobForm form;
    const char* path;
  } cases[] = {
      {wire::api_job("/tmp/abc-17-0-3"), wire::JobForm::api_path, "/tmp/abc-17-0-3"},
      {"/tmp/abc-0-3", wire::JobForm::plain_path, "/tmp/abc-0-3"},
      {wire::broadcast_job(0, "/tmp/b-5-0-2"), wire::JobForm::broadcast, "/tmp/b-5-0-2"},
      {"ISABROADCASTTRIGGER x /tmp/b", wire::JobForm::other, ""},
      {"ISABROADCASTTRIGGER 0 ", wire::JobForm::other, ""},
      {wire::string_job(0, "5551234", 0, "hi"), wire::JobForm::string_form, ""},
      {"cmd reset_modem", wire::JobForm::other, ""},
      {std::string("/tmp/x\0junk", 11), wire::JobForm::plain_path, "/tmp/x"},
  };
  for (const Case& c : cases) {
    const wire::JobAnnouncement a = wire::split_job(c.datagram);
    EXPECT_EQ(a.form, c.form) << c.datagram;
    EXPECT_EQ(a.path, c.path) << c.datagram;
  }
}

TEST(Wire, StringFormFields) {
  // The fourth field is the length of the text, which string_job works out itself: 26 characters
  // here.
  EXPECT_EQ(wire::string_job(0, "+15551234", 0, "TIMESETTINGS_LOOP_BACK_MSG"),
            "message 0^|^+15551234^|^0^|^26^|^TIMESETTINGS_LOOP_BACK_MSG");
  wire::StringJob s;
  // The text is everything behind the fourth separator. The length field is handed on as text and
  // does not cut it: 5 is reported although "Hello^|^there" has 13 characters.
  ASSERT_TRUE(wire::split_string_job("message 7^|^5551234^|^2^|^5^|^Hello^|^there", &s));
  EXPECT_EQ(s.job_id, "7");
  EXPECT_EQ(s.number, "5551234");
  EXPECT_EQ(s.encoding, "2");
  EXPECT_EQ(s.length, "5");
  EXPECT_EQ(s.text, "Hello^|^there");
  EXPECT_FALSE(wire::split_string_job("message 7^|^5551234^|^2^|^5", &s));  // length without separator
  EXPECT_FALSE(wire::split_string_job("/tmp/x", &s));
}

TEST(Wire, Commands) {
  using wire::Command;
  // A command is recognised by its word after "cmd". When two words are present, the order of the
  // tests decides and not their position, so signal_strength_cmd wins in the last row.
  const std::pair<std::string, Command> kinds[] = {
      {"cmd signal_strength_cmd AT+CSQ", Command::signal_strength},
      {"cmd reset_modem", Command::reset_modem},
      {"cmd set_international_num_dial 12", Command::international_dialing},
      {"cmd set_pdu_mode 1", Command::pdu_mode},
      {"cmd something_else", Command::none},
      {"reset_modem", Command::none},  // no "cmd"
      {"cmd reset_modem signal_strength_cmd", Command::signal_strength},  // tested in order
  };
  for (const auto& [datagram, kind] : kinds) EXPECT_EQ(wire::command_kind(datagram), kind) << datagram;
  EXPECT_EQ(wire::command(Command::pdu_mode, "1"), "cmd set_pdu_mode 1");
  EXPECT_EQ(wire::command(Command::reset_modem), "cmd reset_modem");
  EXPECT_EQ(wire::command_argument("cmd signal_strength_cmd AT+CCED=0,1"), "AT+CCED=0,1");
  // A missing argument and an empty one give the same result.
  EXPECT_EQ(wire::command_argument("cmd set_pdu_mode"), "");
  EXPECT_EQ(wire::command_argument("cmd set_pdu_mode "), "");
  const std::string padded = wire::padded_command("cmd reset_modem");
  EXPECT_EQ(padded.size(), wire::kCommandPadded);
  // Fifteen characters of command are followed by a zero byte, and command_kind must still
  // recognise the padded form.
  EXPECT_EQ(padded.substr(0, 16), std::string("cmd reset_modem\0", 16));
  EXPECT_EQ(wire::command_kind(padded), Command::reset_modem);
  // A command that is too long is cut to 99 characters, so the byte at index 99 remains a zero
  // that ends the text.
  EXPECT_EQ(wire::padded_command(std::string(150, 'c')).substr(0, 99), std::string(99, 'c'));
  EXPECT_EQ(wire::padded_command(std::string(150, 'c'))[99], '\0');
}

}  // namespace
