// smsctl send: a send request file and the "send-sms" command that announces it.
#include <cstdio>
#include <set>
#include <string>

#include "common/platform.h"
#include "tools/smsctl/command_fields.h"
#include "tools/smsctl/job_tracking.h"
#include "tools/smsctl/json.h"
#include "tools/smsctl/message_encoding.h"
#include "tools/smsctl/send_wait.h"
#include "tools/smsctl/request_file.h"
#include "tools/smsctl/server_link.h"
#include "tools/smsctl/subcommand.h"

namespace {

// The ranges and defaults told here are applied in read_request, except the default priority,
// which write_request_file puts into the name of an API request.
constexpr const char* kHelp =
    "Usage: smsctl send [OPTIONS] [NUMBER...] TEXT\n"
    "       smsctl send [OPTIONS] [NUMBER...] -- TEXT...\n"
    "\n"
    "Writes a send request as the web interface does (a fresh /tmp/smsreqXXXXXX,\n"
    "below SMSGW_ROOT in a sandbox), sends \"send-sms\" with its path to the\n"
    "server's command port and prints what the server did: the job handed to\n"
    "mdmlink with its recipient count (and, for an API request, its message id),\n"
    "a job stored while mdmlink is busy, or why the request was refused. The last\n"
    "argument is the text; after \"--\" every word is the text (joined by blanks),\n"
    "so that it may begin with \"-\". A text with a character that the 7-bit\n"
    "alphabet cannot carry exactly goes out as UCS2 by itself.\n"
    "\n"
    "Options:\n"
    "  --contact NAME    a contact of the address book (repeatable; --name too)\n"
    "  --group GROUP     a group of the address book (repeatable)\n"
    "  --all             every contact of the address book\n"
    "  --priority P      1, 2 or 3 (3 is served first; default 2)\n"
    "  --api ID          an API request with this message id (1-4294967295); its\n"
    "                    status record in /var/config/api_stat.st is made afresh\n"
    "  --encoding E      0 8-bit text, 1 8-bit data (bytes as given), 2 UCS2;\n"
    "                    by default 0, or 2 when the text needs it\n"
    "  --user USER       the user recorded for the request (default admin)\n"
    "  --wait            follow the job to its final state: the API status record,\n"
    "                    or until mdmlink ends the job and its outbox record\n"
    "  --json            the request, the server's answer and the outcome as JSON\n"
    "\n"
    "NUMBER: digits with an optional leading '+' (and - . ( ) blanks), at most 50.\n"
    "Exit status 0 when the job was handed on or stored (with --wait: sent), 1 when\n"
    "the server refused it, found no recipient or did not answer, 2 for a usage\n"
    "error.\n";

// Reads the arguments into a request; "" when they make one, else why not.
std::string read_request(const smsctl::ParsedArgs& a, smsctl::SendRequest* r) {
  r->user = a.get("--user", "admin");
  std::string encoding = a.get("--encoding");
  r->api_id = a.get("--api");
  r->priority = a.get("--priority");
  r->contacts = a.all("--contact");
  for (const std::string& n : a.all("--name")) r->contacts.push_back(n);
  r->groups = a.all("--group");
  r->all = a.has("--all");
  // Tests a.has as well as the value, so an empty --encoding is refused here. Further down an
  // empty string can therefore only mean that the option was absent.
  if (a.has("--encoding") && encoding != "0" && encoding != "1" && encoding != "2")
    return "--encoding: '" + encoding + "' is not 0, 1 or 2";
  if (a.has("--priority") && !smsctl::check_priority(r->priority).empty())
    return "--priority: " + smsctl::check_priority(r->priority);
  if (a.has("--api")) {
    // The upper bound is the largest 32-bit value, so the later conversions of api_id to uint32_t
    // lose nothing.
    std::string why = smsctl::check_whole_number(r->api_id, 1, 4294967295ULL);
    if (!why.empty()) return "--api: " + why;
  }
  if (r->user.empty() || r->user.size() > 49) return "--user: a user name of 1 to 49 characters";
  const auto& words = a.positional;
  // Counts the words that are numbers. Of three words without "--", two are numbers and the last
  // is the text; a single word is the text, and the missing recipient is found by check_request
  // unless an option names one.
  size_t numbers = a.after_double_dash ? a.positional_before_dash : (words.empty() ? 0 : words.size() - 1);
  // Holds for no words at all, and for a "--" with nothing after it.
  if (words.size() == numbers) return "no text given";
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i < numbers) {
      std::string why = smsctl::check_phone_number(words[i]);
      if (!why.empty()) return why;
      r->numbers.push_back(words[i]);
    } else {
      // A blank goes before every text word but the first: "123 -- see you" has one number, and
      // the text becomes "see you".
      text += (i > numbers ? " " : "") + words[i];
    }
  }
  if (text.empty()) return "the text is empty";
  // The conversion cannot fail, as the value was limited to 0, 1 or 2 above; -1 lets the text
  // decide.
  smsctl::EncodedText e = smsctl::encode_message_text(text, encoding.empty() ? -1 : std::stoi(encoding));
  if (!e.error.empty()) return "TEXT: " + e.error;
  r->encoding = std::to_string(e.encoding);
  r->text = e.payload;
  return smsctl::check_request(*r);
}

// What the server did with the request, as far as its reply, the job files
// and the API status record show it.
struct Outcome {
  bool refused = false;
  bool stored = false;  // kept in the job database while mdmlink is busy
  std::string words;
  std::string job_file;
  int32_t recipients = -1;  // -1: not known
};

constexpr const char* kNoRecipient =
    "no recipient: the server found none of the numbers, contacts or groups; nothing is sent";
// Serves as a marker too: run_send looks for exactly this text to decide whether to ask about the
// groups, so judge_reply has to assign this constant and not a copy of the wording.
constexpr const char* kFileTaken = "handed to mdmlink (its job file was already taken)";

// A job with no recipient ends at once, so its job file is often gone before
// it can be read. A request that names only groups reaches nobody when each
// of them is missing or empty, which the server's group listing tells.
bool only_empty_groups(const smsctl::Invocation& call, const smsctl::SendRequest& request) {
  if (!request.numbers.empty() || !request.contacts.empty() || request.all || request.groups.empty()) return false;
  for (const std::string& g : request.groups) {
    smsctl::ServerReply r = smsctl::server_command("get-sms group " + smsctl::fields({g, "1"}), call.context.timeout);
    smsctl::EntryPage page;
    if (!r.answered) return false;
    // An unknown group is answered "SUCCESS"; a known one with its members.
    if (r.response_file && (!smsctl::parse_entry_records(r.response, &page) || page.total != 0)) return false;
  }
  return true;
}

// Goes from the surest evidence to the weakest: an ERROR or OK reply settles the matter, then the
// API status record, then the job file. before holds the job files seen ahead of the command, so a
// name not in it belongs to work started since.
Outcome judge_reply(const smsctl::SendRequest& request, const std::string& reply,
                    const std::set<std::string>& before) {
  Outcome o;
  if (reply.compare(0, 5, "ERROR") == 0) {
    o.refused = true;
    o.words = "refused by the server: " + reply;
    return o;
  }
  if (reply == "OK") {
    o.stored = true;
    o.words = "stored in the job database: mdmlink is busy, the job goes out when it asks for work";
    return o;
  }
  // Runs through the whole list, so with several new files the last one listed is kept.
  for (const std::string& f : smsctl::job_files())
    if (before.count(f) == 0) o.job_file = f;
  if (!request.api_id.empty()) {
    smsctl::ApiStatus s = smsctl::read_api_status(static_cast<uint32_t>(std::stoul(request.api_id)));
    // Comes before the job file is judged, so that a refusal noted in the status record is told
    // even if no job file is found. An unchanged record is ignored, since it says nothing about
    // this request.
    if (s.changed && s.status >= 600) {
      o.refused = true;
      o.words = "message " + request.api_id + " " + smsctl::api_status_words(s.status) + " (status " +
                std::to_string(s.status) + ")";
      return o;
    }
  }
  // The name in job_file is kept even when reading fails, and --wait is still given it.
  if (o.job_file.empty() || !smsctl::job_file_recipients(o.job_file, &o.recipients)) {
    o.words = kFileTaken;
    return o;
  }
  if (o.recipients == 0) {
    o.refused = true;
    o.words = kNoRecipient;
    return o;
  }
  o.words = "handed to mdmlink";
  // Leaves the count out while it is still -1. One recipient and ID 7 make "handed to mdmlink: 1
  // recipient, message id 7".
  if (o.recipients >= 0) o.words += ": " + std::to_string(o.recipients) + " recipient" + (o.recipients == 1 ? "" : "s");
  if (!request.api_id.empty()) o.words += ", message id " + request.api_id;
  return o;
}

// For failures after the arguments were accepted, hence status 1 and not the usage error's 2;
// callers return its result directly.
int report_failure(const char* what, const std::string& why) {
  std::fprintf(stderr, "smsctl send: %s%s\n", what, why.c_str());
  return 1;
}

// Runs the whole command: arguments, status record, request file, server command, judgement,
// output and, if asked, the wait. Usage errors come before the first write. Later failures end
// with status 1, and in JSON mode too they go to stderr without an object.
int run_send(smsctl::Invocation& call) {
  smsctl::SendRequest request;
  std::string why = read_request(call.args, &request);
  if (!why.empty()) return call.usage_error(why);
  if (!request.api_id.empty()) {
    // Has to precede the command, so that a status found afterwards comes from this request and
    // not from an earlier one with the same ID.
    why = smsctl::prepare_api_status(static_cast<uint32_t>(std::stoul(request.api_id)));
    if (!why.empty()) return report_failure("", why);
  }
  // Taken before the command is sent; taken later, the new job's file could already be in the list
  // and judge_reply would not see it as new.
  const smsctl::SendStart start = smsctl::note_send_start();
  std::string error;
  std::string path = smsctl::write_request_file(request, &error);
  if (path.empty()) return report_failure("", error);
  const std::string command = smsctl::send_command(request, path);
  smsctl::ServerReply r = smsctl::server_command(command, call.context.timeout);
  if (!r.answered) return report_failure("", r.error);
  Outcome o = judge_reply(request, r.reply, start.job_files);
  // A vanished job file alone does not tell whether anybody was reached, so the extra questions to
  // the server are asked just in this case. If the groups prove empty, the outcome turns into a
  // refusal and the status becomes 1.
  if (o.words == kFileTaken && only_empty_groups(call, request)) {
    o.refused = true;
    o.recipients = 0;
    o.words = kNoRecipient;
  }
  smsctl::JsonObject json;
  json.text("request_file", path).text("command", command).text("reply", r.reply);
  json.text("encoding", request.encoding).boolean("refused", o.refused).boolean("stored", o.stored);
  json.text("outcome", o.words);
  // job_file and recipients appear only when known, so a reader of the JSON has to allow for their
  // absence.
  if (!o.job_file.empty()) json.text("job_file", o.job_file);
  if (o.recipients >= 0) json.number("recipients", o.recipients);
  // The text form is printed before any wait, so the user sees the path and the first outcome
  // while the job is followed.
  if (!call.context.json) {
    std::printf("request file %s", path.c_str());
    if (platform::sandboxed()) std::printf(" (%s)", platform::real_path(path).c_str());
    std::printf("\n%s%s\n", request.encoding == "2" ? "as UCS2: " : "", o.words.c_str());
  }
  int status = o.refused ? 1 : 0;
  // A refused job is not waited for, as there is nothing to follow. The wait receives the JSON
  // object too, which is why it is printed only afterwards; its result replaces the exit status.
  if (!o.refused && call.args.has("--wait")) status = smsctl::wait_for_job(call, request, start, o.job_file, &json);
  if (call.context.json) std::printf("%s\n", json.str().c_str());
  return status;
}

// Options with a null second entry take no value; the others name theirs as in the help.
const smsctl::Registration registration({"send", "write a send request and announce it to the server", kHelp,
                                          {{"--contact", "NAME"},
                                           {"--name", "NAME"},
                                           {"--group", "GROUP"},
                                           {"--priority", "P"},
                                           {"--api", "ID"},
                                           {"--encoding", "E"},
                                           {"--user", "USER"},
                                           {"--all", nullptr},
                                           {"--wait", nullptr}},
                                          run_send});

}  // namespace
