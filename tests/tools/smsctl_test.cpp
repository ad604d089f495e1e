// The command-line client: the two-datagram command exchange, request files,
// the simulator's control socket, usage errors and help, and the state of a
// running sandboxed gateway.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <sstream>

#include "tests/support/harness.h"

namespace {

harness::Captured smsctl(harness::Sandbox& box, std::vector<std::string> args, double timeout = 20) {
  args.insert(args.begin(), "/bin/smsctl");
  return box.run(args, timeout);
}

// The sub-commands the overview lists.
std::vector<std::string> listed_commands(harness::Sandbox& box) {
  std::vector<std::string> names;
  std::istringstream in(smsctl(box, {"--help"}).out);
  // True between the "Commands:" line and the next empty line, so usage text before it and notes
  // after it yield no names.
  bool listing = false;
  for (std::string line; std::getline(in, line);) {
    // The heading itself is not taken as a name, because this branch comes first. A listed line is
    // indented by two spaces: in "  send  ..." the search from index 2 finds the space at 6, and 6
    // - 2 = 4 characters give "send". A name with nothing after it is taken to the end of the
    // line.
    if (line == "Commands:") listing = true;
    else if (line.empty()) listing = false;
    else if (listing) names.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return names;
}


TEST(Smsctl, CommandGoesAsLengthThenTextAndTheReplyIsPrinted) {
  harness::Sandbox box;
  // The socket is bound before the client starts, so a datagram sent at once waits in its queue
  // instead of being lost.
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // box.port turns the gateway's fixed port number into the sandbox's own one, which is the one
  // the client uses there.
  a.sin_port = htons(static_cast<uint16_t>(box.port(20205)));
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The answer of a command is a file, and the reply datagram merely names it. The file has to
  // exist before the reply goes out, since the client reads it on receiving the name.
  box.write_file("/var/run/RESPONSE_FILE", "19^|^Ann^|^555^|^x^|^");
  pid_t pid = box.start({"/bin/smsctl", "cmd", "get-sms", "phone_book", "0^|^"}, "smsctl");

  char buf[600];
  sockaddr_in from{};
  // recvfrom reads this as the room in the address and writes back the size it used, so it must be
  // set before the first call.
  socklen_t fl = sizeof from;
  ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
  ASSERT_GT(n, 0);
  // The length is decimal text without a terminating NUL: "get-sms" 7, a space, "phone_book" 10, a
  // space and "0^|^" 4 make 23. The separate arguments have been joined with single spaces.
  EXPECT_EQ(std::string(buf, n), "23");
  n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
  EXPECT_EQ(std::string(buf, n), "get-sms phone_book 0^|^");
  std::string reply = "/var/run/RESPONSE_FILE";
  // The reply goes to the address the datagram came from, so the client needs no fixed port of its
  // own.
  sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
  EXPECT_EQ(box.wait_exit(pid, 5), 0);
  // First the reply as received, then the content of the file it names. The file has no line end,
  // so the last "\n" is added by the client.
  EXPECT_EQ(box.log_of("smsctl"), "/var/run/RESPONSE_FILE\n19^|^Ann^|^555^|^x^|^\n");
  close(fd);
}

TEST(Smsctl, SendWritesTheTextFormOfARequest) {
  harness::Sandbox box;
  harness::UdpPeer server(box, 20205);
  // Nobody will answer, so a timeout of one second keeps the test short and stays well inside the
  // 5 seconds of wait_exit below. The "--" ends the recipients; the words after it become one
  // text, joined by a space.
  pid_t pid = box.start({"/bin/smsctl", "--timeout", "1", "send", "--api", "17", "--priority", "3", "--group",
                         "staff", "5551234", "--", "Hello", "there"},
                        "smsctl");
  std::string len, text;
  ASSERT_TRUE(server.receive(&len, 5));
  ASSERT_TRUE(server.receive(&text, 5));
  // The prefix is 18 characters long, and the path begins at index 13, after "send-sms api ". This
  // is an ASSERT because the substr calls below rely on that shape.
  ASSERT_EQ(text.compare(0, 18, "send-sms api /tmp/"), 0) << text;
  // The file name carries the job: 17 is the value of --api and 3 that of --priority.
  EXPECT_EQ(text.substr(text.size() - 7), "-17-0-3");
  std::string path = text.substr(13);
  // Two of the three dashes part the numbers and one sets them off from the rest, so the generated
  // part of the name must not hold a "-" itself.
  EXPECT_EQ(std::count(path.begin(), path.end(), '-'), 3) << "only the job's numbers follow a \"-\"";
  // Lengths count bytes and include the "^|^" after an item: "Hello there" is 11, "5551234^|^" is
  // 7 + 3 = 10 and "staff^|^" is 5 + 3 = 8. A kind of recipient that is not used keeps its place
  // with length 0.
  EXPECT_EQ(box.read_file(path), "admin)|(0)|(11)|(Hello there)|(NUMBER:10:5551234^|^)|(NAME:0:)|(GROUP:8:staff^|^");
  EXPECT_EQ(box.wait_exit(pid, 5), 1);  // nobody answered
}

TEST(Smsctl, SimulatorRequests) {
  harness::Sandbox box;
  harness::Simulator sim(box);
  pid_t pid = box.start({"/bin/smsctl", "sim", "inject", "how=silent", "Hi"}, "smsctl");
  EXPECT_EQ(box.wait_exit(pid, 5), 0);
  EXPECT_EQ(box.log_of("smsctl"), "OK id=1\n");
  // Asking the simulator directly shows that the message reached its storage, which the "OK"
  // printed by the client does not prove.
  EXPECT_NE(sim.command("storage").find("SM 1 id=1"), std::string::npos);
}

TEST(Smsctl, EveryCommandAnswersHelpOnStandardOutput) {
  harness::Sandbox box;
  // The names come from the overview itself. The fixed list below guards against a command
  // vanishing from it, and the loop after that covers a newly listed command without a change
  // here.
  std::vector<std::string> names = listed_commands(box);
  for (const char* expected : {"cmd", "send", "sim", "segments", "status", "inbox", "outbox", "wait-ready", "contacts",
                               "groups", "csv", "triggers", "preconf", "senders", "settings"})
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Three spellings must lead to the same help: the option after the command, the help command,
    // and a global option in front. The last one shows that --json does not turn help into
    // something else.
    for (const std::vector<std::string>& args : {std::vector<std::string>{name, "--help"},
                                                 std::vector<std::string>{"help", name},
                                                 std::vector<std::string>{"--json", name, "--help"}}) {
      harness::Captured r = smsctl(box, args);
      EXPECT_EQ(r.status, 0);
      // rfind with position 0 can match at the start of the string only, so a result of 0 means
      // "begins with" and anything else is npos.
      EXPECT_EQ(r.out.rfind("Usage: smsctl " + name, 0), 0u) << r.out;
      EXPECT_EQ(r.err, "");
    }
  }
  harness::Captured overview = smsctl(box, {"--help"});
  EXPECT_EQ(overview.status, 0);
  EXPECT_EQ(overview.out.rfind("Usage: smsctl", 0), 0u);
  EXPECT_NE(overview.out.find("SMSGW_ROOT"), std::string::npos);
  EXPECT_EQ(smsctl(box, {"--version"}).out.rfind("smsctl ", 0), 0u);
}

TEST(Smsctl, UsageErrorsNameTheWrongArgumentAndSendNothing) {
  harness::Sandbox box;
  // One listener stays open across the whole table, so a datagram sent by any case is still queued
  // when it is checked at the end.
  harness::UdpPeer server(box, 20205);
  // The error is a part of the expected message, not the whole of it. Several rows sit just past a
  // limit, such as a name of 50 characters where 49 are allowed. "send Hi" lacks a recipient
  // rather than a text, because the last argument is taken as the text; "send 5551234 --" lacks
  // the text, because "--" has closed the recipients.
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"send", "--bogus", "5551234", "Hi"}, "smsctl send: unknown option '--bogus'"},
      {{"send", "5551234", "--priority", "7", "Hi"}, "priority '7' is not 1, 2 or 3"},
      {{"send", "--priority=", "5551234", "Hi"}, "priority '' is not 1, 2 or 3"},
      {{"send", "55a5", "Hi"}, "'55a5' is not a phone number"},
      {{"send", "Hi"}, "no recipient"},
      {{"send", "5551234", "--"}, "no text given"},
      {{"send", "--api", "0", "5551234", "Hi"}, "--api: '0' is out of range"},
      {{"send", "--encoding", "3", "5551234", "Hi"}, "--encoding: '3' is not 0, 1 or 2"},
      {{"send", "--group", "a^|^b", "Hi"}, "cannot contain"},
      {{"send", "--contact", "Ann^|", "Hi"}, "'Ann^|': a recipient cannot end in \"^|\""},
      {{"send", "--group", "a\nb", "Hi"}, "cannot contain a line break"},
      {{"send", "--encoding", "0", "5551234", "Gr\xc3\xa7"}, "character U+00E7 has no place in the 7-bit alphabet"},
      {{"send", "5551234", "\xff"}, "TEXT: the text is not UTF-8"},
      {{"--timeout", "0", "cmd", "x"}, "--timeout: '0' seconds is out of range"},
      {{"cmd", "--timeout", "soon", "x"}, "--timeout: 'soon' is not a number of seconds"},
      {{"send", "5551234", "Hi", "--timeout"}, "option '--timeout' needs a value SECONDS"},
      {{"cmd"}, "no command text given"},
      {{"status", "extra"}, "unexpected argument 'extra'"},
      {{"inbox", "--last", "x"}, "--last: 'x' is not a whole number"},
      {{"segments", "explode"}, "unknown action 'explode'"},
      {{"contacts"}, "smsctl contacts: no action given (list, search"},
      {{"contacts", "explode"}, "unknown action 'explode'"},
      {{"contacts", "add", "Ann"}, "'add' needs NAME NUMBER"},
      {{"contacts", "add", "Ann", "55a"}, "'55a' is not a phone number"},
      {{"contacts", "add", "Ann", "555", "--start", "2"}, "option '--start' does not apply to 'add'"},
      {{"contacts", "add", "A^|^B", "555"}, "NAME 'A^|^B' cannot contain \"^|^\""},
      {{"contacts", "add", std::string(50, 'x'), "555"}, "is longer than 49 characters"},
      {{"contacts", "add", "Ann", std::string(50, '5')}, "is longer than 49 characters"},
      {{"contacts", "add", "Ann", "555", "--description", std::string(200, 'd')}, "longer than 199 characters"},
      {{"contacts", "add", "Ann", "555", "--group", ""}, "--group: an empty value"},
      {{"contacts", "list", "--start", "0"}, "--start: '0' is out of range"},
      {{"contacts", "list", "extra"}, "unexpected argument 'extra'"},
      {{"contacts", "edit", "Ann", "555"}, "nothing to change"},
      {{"contacts", "edit", "Ann", "555", "--number", "x"}, "'x' is not a phone number"},
      {{"contacts", "rm", "Ann", "555", "Bob"}, "'Bob' has no NUMBER after it"},
      {{"contacts", "sort", "age"}, "sort by 'age': name or number"},
      {{"groups", "join", "staff", "Ann"}, "'join' needs GROUP NAME NUMBER"},
      {{"groups", "add", "g", "--everyone", "Ann", "555"}, "--everyone takes no NAME NUMBER"},
      {{"groups", "add", "g\nh"}, "GROUP cannot contain a line break"},
      {{"groups", "members", "g", "--start", "x"}, "--start: 'x' is not a whole number"},
      {{"groups", "rename", "g"}, "'rename' needs GROUP NEW"},
      {{"csv", "import", "no-such.csv"}, "FILE 'no-such.csv' cannot be read"},
      {{"csv", "import", "x.csv", "--columns", "1,2"}, "--columns: '1,2' is not four columns from 0 to 4"},
      {{"csv", "import", "x.csv", "--columns", "1,2,5,3"}, "is not four columns from 0 to 4"},
      {{"csv", "import", "x.csv", "--columns", "1,2,0,3"}, "the first name and the number must have a column"},
      {{"csv", "import", "x.csv", "--columns", "1,1,2,3"}, "column 1 is given twice"},
      {{"csv", "export"}, "'export' needs FILE"},
      {{"csv", "export", "x.csv", "--columns", "1,2,3,4"}, "option '--columns' does not apply to 'export'"},
      {{"triggers", "add", "K", "text"}, "a broadcast trigger needs a --group"},
      {{"triggers", "add", "K", "text", "--group", "g", "--priority", "4"}, "--priority: priority '4' is not 1, 2 or 3"},
      {{"triggers", "add", "K", "text", "--group", "g", "--sender", "Ann"}, "--sender 'Ann' is not NAME:NUMBER"},
      {{"triggers", "add", "K", "text", "--group", "g", "--sender", "Ann:abc"}, "'abc' is not a phone number"},
      {{"triggers", "add", "K", "text", "--group", "a]|[b"}, "--group 'a]|[b' cannot be used"},
      {{"triggers", "add", "K", "\xff", "--group", "g"}, "TEXT: the text is not UTF-8"},
      {{"triggers", "edit", "0", "--text", "x"}, "ID: '0' is out of range"},
      {{"triggers", "edit", "1"}, "nothing to change"},
      {{"triggers", "edit", "1", "--anyone", "--sender", "A:1"}, "--anyone and --sender exclude each other"},
      {{"triggers", "rm", "x"}, "ID: 'x' is not a whole number"},
      {{"triggers", "action", "FLY", "--keyword", "K"}, "NAME 'FLY' is not ADDENTRY"},
      {{"triggers", "action", "ADDENTRY", "--restricted", "maybe"}, "--restricted: 'maybe' is not yes or no"},
      {{"triggers", "action", "ADDENTRY"}, "nothing to change: give --keyword or --restricted"},
      {{"preconf", "add", ""}, "TEXT: an empty value"},
      {{"preconf", "edit", "1", "--group", "g", "--no-groups"}, "--group and --no-groups exclude each other"},
      {{"preconf", "rm"}, "'rm' needs ID"},
      {{"preconf", "edit", "1", "--group", "a]|["}, "--group 'a]|[' cannot be used"},
      {{"triggers", "edit", "1", "--priority", "0"}, "--priority: priority '0' is not 1, 2 or 3"},
      {{"senders", "add", "Ann"}, "'add' needs NAME NUMBER"},
      {{"senders", "add", "Ann", "1", "Bob"}, "'Bob' has no NUMBER after it"},
      {{"senders", "rm", "Ann", "x1"}, "'x1' is not a phone number"},
      {{"settings", "set", "colour", "red"}, "unknown setting 'colour'"},
      {{"settings", "set", "dialing", "on"}, "dialing: 'on' is not enable or disable"},
      {{"settings", "set", "max-digits", "50"}, "max-digits: '50' is out of range (0 to 49)"},
      {{"settings", "set", "http-timeout", "0"}, "http-timeout: '0' is out of range (1 to 86400)"},
      {{"settings", "set", "signal-command", "CSQ"}, "'CSQ' is not an AT command"},
      {{"settings", "set", "signal-command", "AT+CSQ", "--modem", "9"}, "--modem: '9' is out of range (1 to 8)"},
      {{"settings", "set", "dialing", "enable", "--modem", "1"}, "option '--modem' does not apply to 'set dialing'"},
      {{"settings", "reset-modem", "--modem", "x"}, "--modem: 'x' is not a whole number"},
      {{"settings", "cancel-jobs", "4"}, "priority '4' is not 1, 2 or 3 (3 is served first), or all"},
      {{"bogus"}, "smsctl: unknown command 'bogus'"},
      {{"--bogus", "status"}, "smsctl: unknown option '--bogus'"},
      {{}, "smsctl: no command given"},
  };
  for (const auto& c : cases) {
    // Prints the arguments with a failure, since the rows share the same checks and could not be
    // told apart otherwise.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    harness::Captured r = smsctl(box, c.args);
    // Status 2 marks a usage error. A request that was sent but refused or left unanswered ends
    // with 1, so scripts can tell the two apart.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    // The message and the pointer to --help belong on standard error; a script reading standard
    // output must get nothing.
    EXPECT_EQ(r.out, "");
  }
  std::string datagram;
  // A short wait is enough, because the clients have ended by now and their datagrams would
  // already be here.
  EXPECT_FALSE(server.receive(&datagram, 0.3)) << datagram;
  // A request file is written before its command is sent, so an argument refused too late could
  // leave one behind even though no datagram went out.
  DIR* tmp = opendir(box.path("/tmp").c_str());
  ASSERT_NE(tmp, nullptr);
  while (dirent* e = readdir(tmp)) EXPECT_NE(std::string(e->d_name).rfind("smsreq", 0), 0u) << e->d_name;
  closedir(tmp);
}

TEST(Smsctl, SendTakesTheLastArgumentAsTheText) {
  harness::Sandbox box;
  harness::UdpPeer server(box, 20205);
  // The text is the last argument that is not an option or an option's value: "--timeout 1" stands
  // after it and is not mistaken for it. The bare number before it becomes a recipient next to the
  // contact.
  pid_t pid = box.start({"/bin/smsctl", "send", "--contact", "Ann", "+4917012345", "Hello there", "--timeout", "1"},
                        "smsctl");
  std::string len, text;
  ASSERT_TRUE(server.receive(&len, 5));
  ASSERT_TRUE(server.receive(&text, 5));
  // Without --api the word "api" is absent from the command, so the path begins at index 9 here
  // instead of 13.
  ASSERT_EQ(text.compare(0, 14, "send-sms /tmp/"), 0) << text;
  // The number with its separator is 11 + 3 = 14 bytes. A contact is written as two fields, "0^|^"
  // and "Ann^|^", which make 4 + 6 = 10.
  EXPECT_EQ(box.read_file(text.substr(9)),
            "admin)|(0)|(11)|(Hello there)|(NUMBER:14:+4917012345^|^)|(NAME:10:0^|^Ann^|^)|(GROUP:0:");
  EXPECT_EQ(box.wait_exit(pid, 5), 1);  // nobody answered
}

TEST(Smsctl, CheckOffsetsNamesWhatIsTakenAndAFreeOffset) {
  harness::Sandbox box;
  // The check on the untouched sandbox comes first; it shows that the findings below are caused by
  // what the test takes.
  harness::Captured free_now = smsctl(box, {"check-offsets"});
  EXPECT_EQ(free_now.status, 0) << free_now.out;
  EXPECT_NE(free_now.out.find("ports and keys free"), std::string::npos);

  harness::UdpPeer taken(box, 20207);
  // Creates a System V segment under the sandbox's key for 12. The key is in use as soon as the
  // segment exists, without anyone attaching to it.
  int id = shmget(box.key(12), 18, IPC_CREAT | 0600);
  ASSERT_GE(id, 0);
  harness::Captured r = smsctl(box, {"check-offsets"});
  // Such a segment outlives the process that made it, so it is removed right after the client has
  // run and before the results are judged.
  shmctl(id, IPC_RMID, nullptr);
  EXPECT_EQ(r.status, 1);
  // The message gives the sum and both its parts, so a user sees which offset to change. With an
  // offset of 100 it would begin "port 20307 (20207 + offset 100)".
  EXPECT_NE(r.out.find("port " + std::to_string(box.port(20207)) + " (20207 + offset " +
                       std::to_string(box.port_offset()) + ") is taken; a free port offset: "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("shared-memory key " + std::to_string(box.key(12)) + " (12 + offset " +
                       std::to_string(box.key_offset()) + ") is taken; a free key offset: "),
            std::string::npos)
      << r.out;
}

// The outbox writer's stand-in gets a record as the server hands it over.
void hand_over_outbox_record(harness::Sandbox& box, const std::string& logical, const std::string& record) {
  // The file is written before the datagram is sent, because the datagram carries just its name
  // and the receiver opens it on arrival. The name stays the logical one, without the sandbox's
  // root.
  box.write_file(logical, record);
  int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strcpy(a.sun_path, box.path("/var/run/SQL_SMS").c_str());
  std::string datagram = "add " + logical;
  // The size plus one sends the terminating NUL along, which c_str guarantees to be there.
  sendto(fd, datagram.c_str(), datagram.size() + 1, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  close(fd);
}

// Gives the four bytes of a number in the machine's own byte order, as the outbox record holds
// them. On a little-endian machine 17 becomes 11 00 00 00.
std::string word(uint32_t v) {
  char b[4];
  std::memcpy(b, &v, 4);
  return std::string(b, 4);
}

TEST(Smsctl, StateInboxAndOutboxOfARunningGateway) {
  harness::Sandbox box;
  harness::Simulator sim(box);
  harness::start_standins(box);
  box.start({"/bin/msgcore"}, "msgcore");

  // The outer limit of 70 seconds is longer than the client's own 60, so a gateway that never gets
  // ready ends in the client's message and not in a killed client.
  harness::Captured ready = smsctl(box, {"wait-ready", "--timeout", "60"}, 70);
  ASSERT_EQ(ready.status, 0) << ready.out << box.log_of("msgcore");
  EXPECT_EQ(ready.out.rfind("ready after ", 0), 0u) << ready.out;

  // The same state is asked for twice, as JSON and as text. No HTTP client runs in this test, so
  // its entry must say so while mdmlink and the command port are reported as active.
  harness::Captured status = smsctl(box, {"status", "--json"});
  EXPECT_EQ(status.status, 0);
  for (const char* field : {"\"modem\":{\"state\":\"ready\",\"status_byte\":\"1\"}", "\"refreshed\":true",
                            "\"mdmlink\":{\"running\":true", "\"device\":\"/dev/ttyS0\"",
                            "\"http_client\":{\"running\":false", "\"command_port_in_use\":true"})
    EXPECT_NE(status.out.find(field), std::string::npos) << field << " in " << status.out;
  EXPECT_EQ(status.out.find("\"signal\":null"), std::string::npos) << status.out;
  harness::Captured text = smsctl(box, {"status"});
  EXPECT_NE(text.out.find("modem          ready (status byte \"1\")"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("mdmlink        running (pid "), std::string::npos) << text.out;

  ASSERT_EQ(sim.command("inject from=+4917012345 scts=26/03/05,12:34:56+04 Hello gateway").compare(0, 2, "OK"), 0);
  ASSERT_TRUE(harness::wait_standin(box, "inbox-writer", "message SMSG0", 30));
  harness::Captured inbox = smsctl(box, {"inbox"});
  EXPECT_EQ(inbox.status, 0);
  // The time stamp was injected as "26/03/05,12:34:56+04": the listing has a space for the comma
  // and leaves the zone out.
  EXPECT_NE(inbox.out.find("26/03/05 12:34:56  +4917012345      Hello gateway"), std::string::npos) << inbox.out;
  EXPECT_NE(smsctl(box, {"inbox", "--json", "--last", "1"}).out.find("\"sender\":\"+4917012345\""),
            std::string::npos);

  // The list starts with a comma, so its length is 1 + 7 + 1 + 5 = 14. The listing below drops
  // that comma and prints "5551234, staff".
  std::string recipients = ",5551234,staff";
  // Texts are preceded by their length, and numbers stand as plain words. After the recipients
  // come two zeros, shown as outcome and encoding, then job 17, the text and the user. A changed
  // order here would be read as other fields.
  hand_over_outbox_record(box, "/var/tmp/outbox-1",
                          word(recipients.size()) + recipients + word(0) + word(0) + word(17) + word(5) + "Hello" +
                              word(5) + "admin");
  ASSERT_TRUE(harness::wait_standin(box, "outbox-writer", "add /var/tmp/outbox-1 size=", 10));
  harness::Captured outbox = smsctl(box, {"outbox"});
  EXPECT_EQ(outbox.status, 0);
  EXPECT_NE(outbox.out.find("job 17  to 5551234, staff  outcome 0  encoding 0  user admin\n    Hello\n"),
            std::string::npos)
      << outbox.out;
}

// Sending through the running gateway: what the server did, UCS2 by itself,
// --wait to the end, and an API request refused for a group that is missing.
TEST(Smsctl, SendSaysWhatTheServerDid) {
  harness::Sandbox box;
  harness::Simulator sim(box);
  harness::start_standins(box);
  box.start({"/bin/msgcore"}, "msgcore");
  // An ASSERT, because the sends below would fail for a reason of no interest if the gateway were
  // not up; the log of msgcore then tells why.
  ASSERT_EQ(smsctl(box, {"wait-ready", "--timeout", "60"}, 70).status, 0) << box.log_of("msgcore");

  // The text has five characters and no --encoding, so the choice of UCS2 is the client's own.
  harness::Captured two = smsctl(box, {"send", "--wait", "--timeout", "60", "5551234", "+4915550001", "Gr\xc3\xbc\xc3\x9f\xe2\x82\xac"}, 70);
  EXPECT_EQ(two.status, 0) << two.out << two.err;
  EXPECT_NE(two.out.find("as UCS2: handed to mdmlink: 2 recipients"), std::string::npos) << two.out;
  EXPECT_NE(two.out.find("done: mdmlink ended the job; outbox record to 5551234,+4915550001"), std::string::npos)
      << two.out;
  const std::string sent = sim.command("sent");
  // Four hexadecimal digits for each of the five characters: 0047 0072 00FC 00DF 20AC. Looking at
  // what the simulator sent proves that the text survived the whole way from the UTF-8 argument.
  EXPECT_NE(sent.find("alphabet=ucs2 data=0047007200FC00DF20AC"), std::string::npos) << sent;

  // "Hi" fits the 7-bit alphabet, so this time the encoding stays 0.
  harness::Captured api = smsctl(box, {"--json", "send", "--api", "4711", "--wait", "--timeout", "60", "5551234", "Hi"}, 70);
  EXPECT_EQ(api.status, 0) << api.out << api.err;
  EXPECT_NE(api.out.find("\"recipients\":1"), std::string::npos) << api.out;
  EXPECT_NE(api.out.find("\"status\":0"), std::string::npos) << api.out;
  EXPECT_NE(api.out.find("\"encoding\":\"0\""), std::string::npos) << api.out;

  harness::Captured missing = smsctl(box, {"send", "--api", "4712", "--group", "nobody-here", "Hi"});
  // Status 1 and not 2: the arguments are well formed, and it is the server that turns the request
  // down after looking for the group.
  EXPECT_EQ(missing.status, 1) << missing.out;
  EXPECT_NE(missing.out.find("message 4712 refused: a contact or group of the request does not exist (status 606)"),
            std::string::npos)
      << missing.out;
}

}  // namespace
