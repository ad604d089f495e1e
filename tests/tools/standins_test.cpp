// The stand-ins of the outside programs record what they get, and the HTTP
// client speaks its datagram exchange.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "common/platform.h"
#include "tests/support/harness.h"

namespace {

bool send_unix(const harness::Sandbox& box, const std::string& logical, const std::string& data) {
  int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strcpy(a.sun_path, box.path(logical).c_str());
  bool ok = sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
            static_cast<ssize_t>(data.size());
  close(fd);
  return ok;
}

// Builds the 8 bytes that precede a text for the inbox writer: type, then value, both in the
// machine's byte order. With type 1 the value is the byte count of the text in the next datagram;
// the type 4 record used below has no text after it.
std::string header(int32_t type, int32_t value) {
  std::string h(8, '\0');
  std::memcpy(&h[0], &type, 4);
  std::memcpy(&h[4], &value, 4);
  return h;
}

TEST(Standins, WritersAndListenerRecordWhatTheyGet) {
  harness::Sandbox box;
  harness::start_standins(box);
  std::string text = "SMSG0^|^+4917012345^|^26/03/05^|^12:34:56^|^Hello^|^0^|^";
  // The NUL counts as part of the text: 56 characters and the NUL make 57, and that is the value
  // the header must announce.
  std::string with_nul = text + std::string(1, '\0');
  ASSERT_TRUE(send_unix(box, "/var/run/INBOXSQL_SMS", header(1, static_cast<int32_t>(with_nul.size()))));
  ASSERT_TRUE(send_unix(box, "/var/run/INBOXSQL_SMS", with_nul));
  ASSERT_TRUE(send_unix(box, "/var/run/INBOXSQL_SMS", header(4, 1)));
  EXPECT_TRUE(harness::wait_standin(box, "inbox-writer", "message " + text, 5));
  EXPECT_TRUE(harness::wait_standin(
      box, "inbox-writer", "received from=+4917012345 date=26/03/05 time=12:34:56 coding=0 text=Hello", 5));
  EXPECT_TRUE(harness::wait_standin(box, "inbox-writer", "record type=4 value=1", 5));
  // A text whose length differs from its header is reported, not taken.
  ASSERT_TRUE(send_unix(box, "/var/run/INBOXSQL_SMS", header(1, 3)));
  // The same 57 bytes as before, now after a header that announced 3.
  ASSERT_TRUE(send_unix(box, "/var/run/INBOXSQL_SMS", with_nul));
  EXPECT_TRUE(harness::wait_standin(box, "inbox-writer", "bad text length", 5));

  box.write_file("/var/tmp/outbox-1", std::string("\x01\x02", 2));
  // The text has 21 characters; a size of 22 takes in the literal's terminating NUL. The other
  // fixed sizes in these tests are one more than their text for the same reason.
  ASSERT_TRUE(send_unix(box, "/var/run/SQL_SMS", std::string("add /var/tmp/outbox-1", 22)));
  EXPECT_TRUE(harness::wait_standin(box, "outbox-writer", "add /var/tmp/outbox-1 size=2 content=0102", 5));

  harness::UdpPeer peer(box);
  ASSERT_TRUE(peer.send_to(32000, std::string("set signal_strength_cmd 1 AT+CSQ", 33)));
  EXPECT_TRUE(harness::wait_standin(box, "udp32000-listener", "datagram set signal_strength_cmd 1 AT+CSQ", 5));
}

TEST(Standins, OneShotProgramsOnlyRecordTheirArguments) {
  harness::Sandbox box;
  // run_program is called from the test process itself and not through the box, so this process
  // has to take on the sandbox's settings first.
  box.apply_to_this_process();
  EXPECT_EQ(platform::run_program({"/bin/msntp", "-r", "pool"}, false), 0);
  EXPECT_EQ(platform::run_program({"/bin/date", "-s", "2026-03-05 12:34:56"}, false), 0);
  EXPECT_EQ(platform::run_program({"/sbin/create_address_book_tar"}, false), 0);
  EXPECT_EQ(platform::run_program({"/bin/api_stats_cleanup", "3"}, false), 0);
  EXPECT_EQ(harness::standin_events(box, "msntp"), std::vector<std::string>{"ran args=[-r] [pool]"});
  EXPECT_EQ(harness::standin_events(box, "date"), std::vector<std::string>{"ran args=[-s] [2026-03-05 12:34:56]"});
  // A run without arguments still leaves its event, with an empty pair of brackets.
  EXPECT_EQ(harness::standin_events(box, "create_address_book_tar"), std::vector<std::string>{"ran args=[]"});
  EXPECT_EQ(harness::standin_events(box, "api_stats_cleanup"), std::vector<std::string>{"ran args=[3]"});
}

TEST(Standins, RefuseToRunOutsideASandbox) {
  harness::Sandbox box;
  std::string cmd = "env -u SMSGW_ROOT " + box.path("/bin/msntp") + " >/dev/null 2>&1";
  // The program is started by its real path with SMSGW_ROOT removed from its environment. system
  // returns a wait status, from which WEXITSTATUS takes the exit code.
  EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 2);
}

TEST(Standins, HttpClientAsksForJobsAndReportsOutcomes) {
  harness::Sandbox box;
  // Opened before the client starts, since its first datagram, LB_UP, is sent once at the start
  // and must not be missed.
  harness::UdpPeer server(box, 20207);
  pid_t pid = box.start({"/bin/http-client", "--poll", "20"}, "http-client");
  std::string d;
  ASSERT_TRUE(server.receive(&d, 5));
  EXPECT_EQ(d, std::string("LB_UP", 6));
  ASSERT_TRUE(server.receive(&d, 5));
  EXPECT_EQ(d, std::string("LB_OK", 6));
  // Its pid file holds its pid, 4 bytes.
  ASSERT_TRUE(harness::Sandbox::wait_for([&] { return box.read_file("/var/run/httpclient_pid").size() == 4; }, 5));
  int32_t recorded = 0;
  std::memcpy(&recorded, box.read_file("/var/run/httpclient_pid").data(), 4);
  EXPECT_EQ(recorded, pid);

  harness::UdpPeer to_client(box);
  ASSERT_TRUE(to_client.send_to(20208, std::string("NOJOBS", 7)));
  ASSERT_TRUE(server.receive(&d, 5));  // asks again after its pause
  EXPECT_EQ(d, std::string("LB_OK", 6));
  ASSERT_TRUE(to_client.send_to(20208, std::string("/tmp/abc123-17-0-2api", 22)));
  ASSERT_TRUE(server.receive(&d, 5));
  // The 17 is the job number out of the file name "abc123-17-0-2api". The test never writes that
  // file.
  EXPECT_EQ(d, std::string("LB_OK request 17 1 1", 21));

  harness::DatagramSink unused(box, "/var/run/other");  // a sink elsewhere does not disturb it
  int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strcpy(a.sun_path, box.path("/var/run/UNIXSOCKETHTTP").c_str());
  std::string timer("set-sms-timer  30^|^", 21);
  sendto(fd, timer.data(), timer.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  close(fd);
  EXPECT_TRUE(harness::wait_standin(box, "http-client", "timer set-sms-timer  30^|^", 5));
  // A clean stop gives exit status 0. The client has ended by then, so one second is plenty for
  // finding its last record.
  EXPECT_EQ(box.stop(pid), 0);
  EXPECT_TRUE(harness::wait_standin(box, "http-client", "stopped", 1));
}

}  // namespace
