// smsctl inbox: the received messages the server handed to the inbox writer.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/smsctl/json.h"
#include "tools/smsctl/records.h"
#include "tools/smsctl/standin_listing.h"
#include "tools/smsctl/subcommand.h"
#include "tools/smsctl/text.h"

namespace {

constexpr const char* kHelp =
    "Usage: smsctl inbox [--last N] [--json]\n"
    "\n"
    "Lists the received messages that msgcore forwarded to the inbox writer, oldest\n"
    "first, from the record of the sandbox's stand-in\n"
    "($SMSGW_ROOT/var/log/standins/inbox-writer.log): date and time as the modem\n"
    "gave them, sender, text (UCS2 and 8-bit texts decoded).\n"
    "\n"
    "  --last N   only the newest N\n";

// The field "recorded" is present in both forms. A line that could not be parsed carries its raw
// datagram instead of the message fields, converted from Latin-1 because the JSON writer replaces
// bytes that are not valid UTF-8.
std::string json(const smsctl::InboxMessage& m) {
  smsctl::JsonObject o;
  o.text("recorded", m.recorded);
  if (!m.well_formed) return o.text("datagram", smsctl::latin1_to_utf8(m.datagram)).str();
  return o.text("modem", m.modem).text("sender", m.sender).text("date", m.date).text("time", m.time)
      .text("coding", m.coding).text("text", m.text_utf8).str();
}

// The sender is padded to 16 characters so that the texts line up; a longer one is printed whole
// and shifts its line.
void print(const smsctl::InboxMessage& m) {
  if (m.well_formed)
    std::printf("%s %s  %-16s %s\n", m.date.c_str(), m.time.c_str(), m.sender.c_str(), m.text_utf8.c_str());
  else
    std::printf("(not a message record) %s\n", smsctl::latin1_to_utf8(m.datagram).c_str());
}

// The shared listing does the work and is given the parser for one line and the two output
// functions, so a new field has to be handled in all three.
int run_inbox(smsctl::Invocation& call) {
  return smsctl::list_standin_records<smsctl::InboxMessage>(
      call, {"inbox", "inbox-writer", "no received messages", smsctl::parse_inbox_line, json, print});
}

const smsctl::Registration registration({"inbox", "the received messages (sandbox)", kHelp, {{"--last", "N"}},
                                          run_inbox});

}  // namespace
