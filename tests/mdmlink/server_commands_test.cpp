// The server's end: command datagrams on the command port, reports to the
// server, the time-setting message, the dialing limit and number helpers.
#include "mdmlink/server/server_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "tests/mdmlink/mdm_fixture.h"
#include "tests/support/job_file_bytes.h"

namespace {

class ServerCommands : public fake::MdmTest {
 protected:
  void SetUp() override {
    MdmTest::SetUp();
    p().commfd = msgcore_open_commfd();
    ASSERT_GE(p().commfd, 0);
    sender_ = ::socket(AF_INET, SOCK_DGRAM, 0);
  }
  void TearDown() override {
    ::close(sender_);
    MdmTest::TearDown();
  }
  // Sends one datagram to the command port and lets the process handle it.
  void command(const std::string& datagram) {
    struct sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(platform::port(40403)));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::sendto(sender_, datagram.data(), datagram.size(), 0,
                       reinterpret_cast<struct sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(datagram.size()));
    struct pollfd ready = {p().commfd, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 2000), 1);
    p().msgcore_process_cmds();
  }
  size_t queued() { return syslog_count("Finished processing message from msgcore"); }
  int sender_ = -1;
};

TEST_F(ServerCommands, SignalStrengthCommand) {
  const std::string fits = "AT" + std::string(47, 'Q');      // 49 characters
  const std::string too_long = "AT" + std::string(48, 'Q');  // 50
  struct Case {
    std::string datagram;
    std::string command_after;
  } cases[] = {
      {"cmd signal_strength_cmd AT+CCED=0,1", "AT+CCED=0,1"},
      {"cmd signal_strength_cmd", "AT+CCED=0,1"},       // no third part
      {"cmd signal_strength_cmd +CSQ", "AT+CCED=0,1"},  // neither "AT" nor "at"
      {"cmd signal_strength_cmd at+csq", "at+csq"},
      {"cmd signal_strength_cmd " + fits, fits},
      {"cmd signal_strength_cmd " + too_long, fits},    // refused, not cut
      // A line end or a blank would make a second command on the modem's line.
      {"cmd signal_strength_cmd AT+CSQ\r\nAT+CMGD=1,4", fits},
      {"cmd signal_strength_cmd AT+CSQ\rAT+CFUN=0", fits},
      {"cmd signal_strength_cmd AT+CSQ ;AT+CFUN=0", fits},
  };
  for (auto& c : cases) {
    command(c.datagram);
    EXPECT_EQ(std::string(p().status.signal_command), c.command_after) << c.datagram;
  }
  EXPECT_EQ(syslog_count("Signal strength command refused: longer than 49 characters"), 1u);
  EXPECT_EQ(syslog_count("Signal strength command refused: not one AT command"), 3u);
  EXPECT_EQ(queued(), 0u);  // none of them reached the send queue
}

TEST_F(ServerCommands, DialingLimitCommand) {
  p().dialing.intl_max_digits = 7;
  struct Case {
    const char* datagram;
    int limit;
  } cases[] = {
      {"cmd set_international_num_dial 12", 12}, {"cmd set_international_num_dial", 12},
      {"cmd set_international_num_dial x5", 0},  {"cmd set_international_num_dial 9abc", 9},
      {"cmd set_international_num_dial 0", 0},
  };
  for (auto& c : cases) {
    command(c.datagram);
    EXPECT_EQ(p().dialing.intl_max_digits, c.limit) << c.datagram;
  }
  EXPECT_EQ(queued(), 0u);
}

TEST_F(ServerCommands, ResetCommandAlsoWithTrailingZeroBytes) {
  line_.respond = [](const std::string& c) {
    return c == "AT+WIND=9" ? std::string("\r\nOK\r\n+WIND: 4\r\n") : std::string("\r\nOK\r\n");
  };
  std::string padded = "cmd reset_modem";
  padded.resize(100, '\0');
  for (const std::string& datagram : {std::string("cmd reset_modem"), padded}) {
    const size_t before = line_.commands().size();
    command(datagram);
    ASSERT_GT(line_.commands().size(), before);
    EXPECT_EQ(line_.commands()[before], "AT+CFUN=0");
    EXPECT_EQ(status_[0], '1');
  }
  EXPECT_EQ(syslog_count("Modem reset requested from SMS Server."), 2u);
  EXPECT_EQ(queued(), 0u);
}

TEST_F(ServerCommands, PduModeCommandMakesTheFormatTakeEffect) {
  write("/var/config/api.conf", "sevenbit-charset=enable\npdu-status=disable\n");
  p().dialing.intl_max_digits = 11;
  command("cmd set_pdu_mode 1");
  EXPECT_EQ(modem().pdu_mode_status_config, 1);
  EXPECT_NE(read("/var/config/api.conf").find("pdu-status=enable"), std::string::npos);
  EXPECT_NE(read("/var/config/api.conf").find("sevenbit-charset=enable"), std::string::npos);
  EXPECT_EQ(p().dialing.intl_max_digits, 11);
  EXPECT_EQ(syslog_count("PDU/Text mode changed."), 1u);

  command("cmd set_pdu_mode 0");
  EXPECT_EQ(modem().pdu_mode_status_config, 0);
  EXPECT_NE(read("/var/config/api.conf").find("pdu-status=disable"), std::string::npos);

  command("cmd set_pdu_mode 7");  // neither format
  EXPECT_EQ(modem().pdu_mode_status_config, 0);
  EXPECT_NE(read("/var/config/api.conf").find("pdu-status=disable"), std::string::npos);

  // Without a number the configuration is read again.
  write("/var/config/api.conf", "pdu-status=enable\n");
  command("cmd set_pdu_mode");
  EXPECT_EQ(modem().pdu_mode_status_config, 1);
  EXPECT_EQ(p().dialing.intl_max_digits, 11);
  EXPECT_EQ(queued(), 0u);
}

TEST_F(ServerCommands, OtherDatagramsGoToTheSendQueue) {
  command("message 0^|^5551234^|^0^|^5^|^hello");
  ASSERT_NE(p().queue.sendqueue_front, nullptr);
  EXPECT_STREQ(p().queue.sendqueue_front->sms_text, "hello");
  command("cmd something_else");
  EXPECT_EQ(queued(), 2u);
}

// The server announces a job again when it has not seen it taken (the first
// datagram may have been dropped); a late first announcement then arrives as
// well. Each job is taken once, whatever became of it since.
TEST_F(ServerCommands, AJobAnnouncedAgainIsTakenOnce) {
  const std::string job = testsupport::job_bytes(1, 0, "hi", {"5551234"});
  struct Case {
    const char* name;
    std::string announcement;
    std::string job_file;        // written before the announcements; empty: none
    std::string listed;          // /var/run/unfinished_jobs of an earlier process
    int announcements;
    size_t queued_nodes;
    std::vector<std::string> reports;
    size_t ignored;
  } cases[] = {
      {"queued, announced twice", "api /tmp/twice-17-0-2", "/tmp/twice-17-0-2", "", 2, 1, {}, 1},
      {"failed, announced again", "api /tmp/gone-18-0-2", "", "", 2, 0, {"P_JB", "SMSGapi 18 4"}, 1},
      {"listed by an earlier process", "/tmp/listed-0-2", "/tmp/listed-0-2", "/tmp/listed-0-2\n", 1, 0, {}, 1},
      {"broadcast listed in its api form", "ISABROADCASTTRIGGER 0 /tmp/bc-0-0-2", "/tmp/bc-0-0-2",
       "api /tmp/bc-0-0-2\n", 1, 0, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t nodes_before = 0;
    for (sendqueue_node* n = p().queue.sendqueue_front; n != nullptr; n = n->next) ++nodes_before;
    if (!c.job_file.empty()) write(c.job_file, job);
    write("/var/run/unfinished_jobs", c.listed);
    const size_t ignored_before = syslog_count("Job already taken, announcement ignored");
    for (int i = 0; i < c.announcements; ++i) command(c.announcement);
    size_t nodes = 0;
    for (sendqueue_node* n = p().queue.sendqueue_front; n != nullptr; n = n->next) ++nodes;
    EXPECT_EQ(nodes - nodes_before, c.queued_nodes);
    EXPECT_EQ(reports(), c.reports);
    EXPECT_EQ(syslog_count("Job already taken, announcement ignored") - ignored_before, c.ignored);
  }
}

TEST_F(ServerCommands, EmptyDatagramIsConsumed) {
  command("");
  command("cmd set_international_num_dial 4");
  EXPECT_EQ(p().dialing.intl_max_digits, 4);
  struct pollfd ready = {p().commfd, POLLIN, 0};
  EXPECT_EQ(::poll(&ready, 1, 0), 0);  // nothing left behind
}

TEST_F(ServerCommands, TimeSettingMessageGoesToTheOwnNumber) {
  write("/var/config/mdm0_initstrings", "status=enable\nsim_number=+15550000001\n");
  p().send_time_setting_sms();
  ASSERT_NE(p().queue.sendqueue_front, nullptr);
  EXPECT_EQ(p().queue.sendqueue_front->msg_id, 0);
  EXPECT_EQ(p().queue.sendqueue_front->enctype, 0);
  EXPECT_EQ(p().queue.sendqueue_front->sms_len, 26);
  EXPECT_STREQ(p().queue.sendqueue_front->sms_text, "TIMESETTINGS_LOOP_BACK_MSG");
  EXPECT_EQ(p().queue.sendqueue_front->next, nullptr);
}

TEST_F(ServerCommands, NoTimeSettingMessageWithoutADigitInTheNumber) {
  for (const char* file : {"status=enable\n", "sim_number=none\n", "sim_number=+\n"}) {
    write("/var/config/mdm0_initstrings", file);
    p().send_time_setting_sms();
    EXPECT_EQ(p().queue.sendqueue_front, nullptr) << file;
  }
  platform::unlink("/var/config/mdm0_initstrings");
  p().send_time_setting_sms();
  EXPECT_EQ(p().queue.sendqueue_front, nullptr);
}

TEST_F(ServerCommands, ReportsGoToTheServerSocket) {
  EXPECT_EQ(p().server.request_pending_jobs(), 0);
  EXPECT_EQ(p().server.msgcore_send_message("SMSGapi 7 0"), 0);
  EXPECT_EQ(reports(), (std::vector<std::string>{"P_JB", "SMSGapi 7 0"}));
  ::close(server_);
  server_ = -1;
  platform::unlink("/var/run/UNIXSOCKET");
  EXPECT_EQ(p().server.msgcore_send_message("P_JB"), -1);
  EXPECT_NE(syslog().find("Message to SMS Server failed."), std::string::npos);
}

// The server's socket goes away (the server is being started again) and comes back.
class ServerAway : public ServerCommands {
 protected:
  void server_down() {
    ::close(server_);
    server_ = -1;
    platform::unlink("/var/run/UNIXSOCKET");
  }
  void server_up() {
    server_ = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", platform::real_path("/var/run/UNIXSOCKET").c_str());
    ASSERT_EQ(::bind(server_, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr), 0);
  }
  const std::string received_ = "SMSG0^|^555^|^26/03/05^|^12:34:56^|^two\r\nlines^|^0^|^";
};

constexpr const char* kHeld = "/var/run/mdmlink_held_reports";

// A job's outcome and a received message exist nowhere else: kept while the
// server is away and sent in order once it is back ("P_JB" does not wait for
// them).
TEST_F(ServerAway, ReportsAreKeptAndSentInOrderWhenTheServerIsBack) {
  server_down();
  EXPECT_EQ(p().server.msgcore_send_message("SMSGapi 7 0"), 1);
  EXPECT_EQ(p().server.msgcore_send_message(received_.c_str()), 1);
  EXPECT_EQ(p().server.msgcore_send_message("P_JB"), -1);  // not kept: every new mdmlink asks again
  EXPECT_TRUE(exists(kHeld));
  EXPECT_EQ(syslog_count("Report kept to be sent again"), 2u);

  server_up();
  EXPECT_EQ(p().server.request_pending_jobs(), 0);
  EXPECT_EQ(reports(), (std::vector<std::string>{"P_JB", "SMSGapi 7 0", received_}));
  EXPECT_EQ(p().server.msgcore_send_message("SMSGapi 8 1"), 0);
  EXPECT_EQ(reports(), (std::vector<std::string>{"SMSGapi 8 1"}));
  EXPECT_EQ(p().server.msgcore_send_message("P_JB"), 0);
  EXPECT_EQ(reports(), (std::vector<std::string>{"P_JB"}));  // the sent ones are not sent again
}

// A datagram queued on the socket of a server that dies is lost with it: a
// report is held, also once sent, until the server confirms it; the next
// process sends again what the server did not confirm.
TEST_F(ServerAway, ReportsAreHeldUntilTheServerConfirmsThem) {
  EXPECT_EQ(p().server.msgcore_send_message("SMSGapi 7 0"), 0);
  EXPECT_EQ(p().server.msgcore_send_message(received_.c_str()), 0);
  EXPECT_EQ(reports(), (std::vector<std::string>{"SMSGapi 7 0", received_}));
  command("cmd report_taken SMSGapi 7 0");
  command("cmd report_taken SMSGapi 5 0");  // not held: nothing happens
  EXPECT_EQ(queued(), 0u);
  EXPECT_TRUE(reports().empty());

  ServerLink next;  // the process started after this one was ended
  next.start_unix_domain("/var/run/UNIXSOCKET");
  EXPECT_TRUE(next.resend_unsent_reports(true));
  next.close();
  EXPECT_EQ(reports(), (std::vector<std::string>{received_}));

  command("cmd report_taken " + received_);
  EXPECT_FALSE(exists(kHeld));
}

// A server that starts again ends the modem process: the next one sends what
// the stopped one kept, also when the server only shows itself on the command port.
TEST_F(ServerAway, KeptReportsOutliveTheProcess) {
  server_down();
  EXPECT_EQ(p().server.msgcore_send_message("SMSGapi 9 0"), 1);
  server_up();
  command("cmd set_international_num_dial 12");
  EXPECT_EQ(reports(), (std::vector<std::string>{"SMSGapi 9 0"}));

  server_down();
  EXPECT_EQ(p().server.msgcore_send_message("SMSGapi 7 4"), 1);
  EXPECT_EQ(p().server.msgcore_send_message(received_.c_str()), 1);
  server_up();
  ServerLink next;
  next.start_unix_domain("/var/run/UNIXSOCKET");
  EXPECT_TRUE(next.resend_unsent_reports(true));
  next.close();
  EXPECT_EQ(reports(), (std::vector<std::string>{"SMSGapi 9 0", "SMSGapi 7 4", received_}));
}

// Bounded: what does not fit is logged, never dropped silently; a report
// already sent gives way before a new one is refused.
TEST_F(ServerAway, ReportsBeyondTheBoundAreLogged) {
  server_down();
  for (size_t i = 1; i <= HeldReports::kMaxReports; ++i) {
    ASSERT_EQ(p().server.msgcore_send_message(("SMSGapi " + std::to_string(i) + " 0").c_str()), 1);
  }
  EXPECT_EQ(p().server.msgcore_send_message("SMSGapi 999 0"), -1);
  EXPECT_EQ(syslog_count("no room for more; report dropped: [SMSGapi 999 0]"), 1u);
  HeldReports on_disk(kHeld);
  ASSERT_EQ(on_disk.held_count(), HeldReports::kMaxReports);
  EXPECT_EQ(*on_disk.first_unsent(), "SMSGapi 1 0");
}

TEST_F(ServerAway, AtTheBoundASentReportGivesWay) {
  for (size_t i = 1; i <= HeldReports::kMaxReports; ++i) {
    ASSERT_EQ(p().server.msgcore_send_message(("SMSGapi " + std::to_string(i) + " 0").c_str()), 0);
    ASSERT_EQ(reports().size(), 1u);
  }
  EXPECT_EQ(p().server.msgcore_send_message("SMSGapi 1000 0"), 0);
  HeldReports on_disk(kHeld);
  ASSERT_EQ(on_disk.held_count(), HeldReports::kMaxReports);
  EXPECT_EQ(*on_disk.first_unsent(), "SMSGapi 2 0");
}

TEST_F(ServerCommands, CommandPortInUseFailsToOpen) {
  EXPECT_EQ(msgcore_open_commfd(), -1);  // the fixture holds it
  EXPECT_NE(syslog().find("bind fails"), std::string::npos);
}

TEST_F(ServerCommands, InternationalDialingFile) {
  struct Case {
    const char* file;
    int limit;
  } cases[] = {
      {"int-dialing=disable\nmax-digits=10\n", 0},
      {"max-digits=10\nint-dialing=disable\n", 10},
      {"int-dialing=enable\nmax-digits=12\n", 12},
      {"max-digits=abc\n", 5},  // unparsable: unchanged
      {"", 5},
      {nullptr, 5},
  };
  for (auto& c : cases) {
    if (c.file != nullptr) {
      write("/var/config/international_dialing", c.file);
    } else {
      platform::unlink("/var/config/international_dialing");
    }
    p().dialing.intl_max_digits = 5;
    p().dialing.read_international_dialing();
    EXPECT_EQ(p().dialing.intl_max_digits, c.limit) << (c.file ? c.file : "missing");
  }
}

TEST(NumberHelpers, Normalise) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"+1 (555) 123-4567", "+15551234567"}, {"00 44 20", "004420"}, {"5551234", "5551234"},
      {"++12", "+12"},                        {"", ""},               {"abc", ""},
  };
  for (auto& c : cases) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s", c.in);
    normalise_number(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

TEST(NumberHelpers, DialingLimit) {
  DialingLimit dialing;
  struct Case {
    int limit;
    const char* number;
    int allowed;
  } cases[] = {
      {12, "+1234567890123", 0}, {12, "+123456789012", 1}, {12, "1234567890123", 0},
      {12, "(123) 456-789-012", 1}, {0, "+12345678901234567890", 1}, {3, "+123", 1},
  };
  for (auto& c : cases) {
    dialing.intl_max_digits = c.limit;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s", c.number);
    EXPECT_EQ(dialing.number_within_dialing_limit(buf), c.allowed) << c.limit << " " << c.number;
  }
}

TEST(NumberHelpers, HasDigit) {
  EXPECT_EQ(has_digit("+1"), 1);
  EXPECT_EQ(has_digit("abc9"), 1);
  EXPECT_EQ(has_digit("+"), 0);
  EXPECT_EQ(has_digit(""), 0);
}

}  // namespace
