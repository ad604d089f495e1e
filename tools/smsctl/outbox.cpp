// smsctl outbox: the outbox records the server handed to the outbox writer.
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
    "Usage: smsctl outbox [--last N] [--json]\n"
    "\n"
    "Lists the outbox records that msgcore handed to the outbox writer, oldest first,\n"
    "from the record of the sandbox's stand-in\n"
    "($SMSGW_ROOT/var/log/standins/outbox-writer.log): job id, recipients as the\n"
    "request named them, outcome (0 handed to mdmlink, else the http client's\n"
    "delivery value), encoding, user and text.\n"
    "\n"
    "  --last N   only the newest N\n";

// Builds the object in two stages: the first four members describe any record, and those taken
// from the file's bytes follow only for a well-formed one, so a reader of the output has to test
// well_formed before job_id. The user name still needs converting from Latin-1, while text_utf8
// was decoded by the parser.
std::string json(const smsctl::OutboxRecord& r) {
  smsctl::JsonObject o;
  o.text("recorded", r.recorded).text("path", r.path).boolean("missing", r.missing).boolean("well_formed", r.well_formed);
  if (!r.well_formed) return o.str();
  std::vector<std::string> recipients;
  for (const std::string& x : r.recipients) recipients.push_back(smsctl::json_string(x));
  return o.number("job_id", r.job_id).raw("recipients", smsctl::json_array(recipients)).number("outcome", r.outcome)
      .number("encoding", r.encoding).text("user", smsctl::latin1_to_utf8(r.user)).text("text", r.text_utf8).str();
}

// Tests missing first because the parser leaves well_formed false for a missing file too; the
// other order would report it as "not an outbox record".
void print(const smsctl::OutboxRecord& r) {
  if (r.missing) {
    std::printf("%s: the record file was gone\n", r.path.c_str());
  } else if (!r.well_formed) {
    std::printf("%s: not an outbox record\n", r.path.c_str());
  } else {
    std::printf("job %u  to %s  outcome %d  encoding %d  user %s\n    %s\n", r.job_id, smsctl::join(r.recipients, ", ").c_str(),
                r.outcome, r.encoding, r.user.c_str(), r.text_utf8.c_str());
  }
}

// Supplies only what is particular to the outbox: parse_outbox_line makes the record, json or
// print presents it.
int run_outbox(smsctl::Invocation& call) {
  return smsctl::list_standin_records<smsctl::OutboxRecord>(
      call, {"outbox", "outbox-writer", "no outbox records", smsctl::parse_outbox_line, json, print});
}

// Constructed during static initialisation, which is how the subcommand becomes known without a
// call from here.
const smsctl::Registration registration({"outbox", "the outbox records (sandbox)", kHelp, {{"--last", "N"}},
                                          run_outbox});

}  // namespace
