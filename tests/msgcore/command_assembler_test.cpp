// Pairing of the two datagrams of a command, per sender.
#include "msgcore/server/command_assembler.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// Feeds CommandAssembler with pairs of datagrams, a decimal length and then the command, from
// loopback senders that differ only in their port. The first datagram of a pair is answered with
// pending and the second with command or refused, where text holds the command or the reason. Each
// sender has its own waiting length, so pairs may interleave. The time is an argument of feed,
// which lets expiry be tested without waiting.
DatagramSender sender(int port) {
  DatagramSender s;
  std::memset(&s.addr, 0, sizeof s.addr);
  auto* in = reinterpret_cast<struct sockaddr_in*>(&s.addr);
  in->sin_family = AF_INET;
  in->sin_port = htons(static_cast<uint16_t>(port));
  in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  s.len = sizeof(struct sockaddr_in);
  return s;
}

using Kind = CommandAssembler::Kind;

struct LengthCase {
  std::string datagram;
  long length;        // -1: refused
  const char* reason;
};

TEST(CommandAssembler, LengthDatagrams) {
  const LengthCase cases[] = {
      {"5", 5, ""},
      {"00012", 12, ""},
      {"99999", 99999, ""},
      {std::string("17\0\0", 4), 17, ""},
      {"23\n", 23, ""},
      {"0", 0, ""},
      {"123456", -1, "command length of more than 5 digits"},
      {"12a", -1, "invalid command length"},
      {"-5", -1, "invalid command length"},
      {" 5", 5, ""},
      {"   ", -1, "invalid command length"},
      {"5 5", -1, "invalid command length"},
      {"get-sms phone_book 0^|^", -1, "invalid command length"},
  };
  for (const LengthCase& c : cases) {
    // A fresh string for each case, so an accepted length has to leave the reason empty and can't
    // inherit the one before.
    std::string reason;
    EXPECT_EQ(CommandAssembler::parse_length(c.datagram, &reason), c.length) << c.datagram;
    EXPECT_EQ(reason, c.reason) << c.datagram;
  }
}

TEST(CommandAssembler, CommandFollowsItsLength) {
  CommandAssembler a;
  EXPECT_EQ(a.feed(sender(1000), "11", 0).kind, Kind::pending);
  auto r = a.feed(sender(1000), "get-sms foo", 0);
  EXPECT_EQ(r.kind, Kind::command);
  EXPECT_EQ(r.text, "get-sms foo");
  EXPECT_EQ(a.pending_count(), 0u);
}

TEST(CommandAssembler, InterleavedSendersKeepTheirOwnCommands) {
  CommandAssembler a;
  a.feed(sender(1), "5", 0);
  a.feed(sender(2), "6", 0);
  // The second sender finishes first, so a single shared waiting length would pair "second" with
  // the wrong announcement.
  auto r2 = a.feed(sender(2), "second", 0);
  auto r1 = a.feed(sender(1), "first", 0);
  EXPECT_EQ(r1.kind, Kind::command);
  EXPECT_EQ(r1.text, "first");
  EXPECT_EQ(r2.kind, Kind::command);
  EXPECT_EQ(r2.text, "second");
}

TEST(CommandAssembler, LongerCommandIsCutToItsLengthAndAtANul) {
  CommandAssembler a;
  a.feed(sender(1), "4", 0);
  EXPECT_EQ(a.feed(sender(1), "abcdefg", 0).text, "abcd");
  a.feed(sender(1), "6", 0);
  // The explicit size 7 keeps the bytes behind the NUL in the datagram. Six of them are within the
  // announced length, yet the command ends at the NUL, after "ab".
  EXPECT_EQ(a.feed(sender(1), std::string("ab\0cdef", 7), 0).text, "ab");
}

TEST(CommandAssembler, RefusalsAreAnsweredOncePerExchange) {
  CommandAssembler a;
  // Shorter than announced.
  a.feed(sender(1), "20", 0);
  auto r = a.feed(sender(1), "short", 0);
  EXPECT_EQ(r.kind, Kind::refused);
  EXPECT_EQ(r.text, "command shorter than announced");
  // A bad length swallows the command that follows it, answered once.
  EXPECT_EQ(a.feed(sender(1), "1234567", 0).kind, Kind::pending);
  r = a.feed(sender(1), "whatever", 0);
  EXPECT_EQ(r.kind, Kind::refused);
  EXPECT_EQ(r.text, "command length of more than 5 digits");
  // And the sender is back in step.
  a.feed(sender(1), "3", 0);
  EXPECT_EQ(a.feed(sender(1), "abc", 0).kind, Kind::command);
}

TEST(CommandAssembler, AnEmptyDatagramIsTheCommandOfAWaitingLength) {
  CommandAssembler a;
  // Nobody waits for it: nothing to do.
  EXPECT_EQ(a.feed(sender(1), "", 0).kind, Kind::dropped);
  struct Case {
    const char* length;
    const char* command;
    Kind kind;
    const char* text;
  } cases[] = {
      {"3", "", Kind::command, ""},
      {"0", "", Kind::command, ""},
      {"0", "abc", Kind::command, ""},
      {"abc", "", Kind::refused, "invalid command length"},
  };
  // One assembler serves all the cases, so a length left waiting by one would upset the next. An
  // empty datagram completes even an announced 3, whereas a non-empty one that is too short is
  // refused, and an announced 0 cuts "abc" to nothing.
  for (const Case& c : cases) {
    EXPECT_EQ(a.feed(sender(1), c.length, 0).kind, Kind::pending) << c.length;
    auto r = a.feed(sender(1), c.command, 0);
    EXPECT_EQ(r.kind, c.kind) << c.length;
    EXPECT_EQ(r.text, c.text) << c.length;
    // The next exchange is in step.
    a.feed(sender(1), "3", 0);
    EXPECT_EQ(a.feed(sender(1), "xyz", 0).text, "xyz") << c.length;
  }
  EXPECT_EQ(a.pending_count(), 0u);
}

TEST(CommandAssembler, AnAbandonedLengthExpires) {
  CommandAssembler a;
  a.feed(sender(1), "3", 100);
  // Long after, the sender starts afresh: this is a length, not the command.
  EXPECT_EQ(a.feed(sender(1), "4", 100 + CommandAssembler::kPendingTimeout + 1).kind, Kind::pending);
  EXPECT_EQ(a.feed(sender(1), "abcd", 112).text, "abcd");
}

TEST(CommandAssembler, PendingSendersAreBounded) {
  CommandAssembler a;
  // Each port leaves a length without its command, so the count would reach 1000 if older senders
  // were not dropped at kMaxPending.
  for (int port = 1; port <= 1000; ++port) a.feed(sender(port), "5", 0);
  EXPECT_EQ(a.pending_count(), CommandAssembler::kMaxPending);
  // The newest are kept.
  EXPECT_EQ(a.feed(sender(1000), "hello", 0).kind, Kind::command);
}

}  // namespace
