// smsctl send: a send request file and the "send-sms" command that announces it.
#include <cstdio>
#include <string>

#include "common/platform.h"
#include "tools/smsctl/json.h"
#include "tools/smsctl/request_file.h"
#include "tools/smsctl/server_link.h"
#include "tools/smsctl/subcommand.h"

namespace {

constexpr const char* kHelp =
    "Usage: smsctl send [OPTIONS] [NUMBER...] TEXT\n"
    "       smsctl send [OPTIONS] [NUMBER...] -- TEXT...\n"
    "\n"
    "Writes a send request as the web interface does (a fresh /tmp/smsreqXXXXXX,\n"
    "below SMSGW_ROOT in a sandbox) and sends \"send-sms\" with its path to the\n"
    "server's command port; prints the request file and the server's reply. The\n"
    "last argument is the text; after \"--\" every word is the text (joined by\n"
    "blanks), so that it may begin with \"-\".\n"
    "\n"
    "Options:\n"
    "  --contact NAME    a contact of the address book (repeatable; --name too)\n"
    "  --group GROUP     a group of the address book (repeatable)\n"
    "  --priority P      1, 2 or 3 (3 is served first; default 2)\n"
    "  --api ID          an API request with this message id (1-4294967295)\n"
    "  --encoding E      0 text (default), 1 8-bit data, 2 UCS2 as hexadecimal text\n"
    "  --user USER       the user recorded for the request (default admin)\n"
    "  --json            the request file, the command and the reply as JSON\n"
    "\n"
    "NUMBER: digits with an optional leading '+' (and - . ( ) blanks), at most 50.\n"
    "Exit status 1 when the server did not answer, 2 for a usage error.\n";

// Reads the arguments into a request; "" when they make one, else why not.
std::string read_request(const smsctl::ParsedArgs& a, smsctl::SendRequest* r) {
  r->user = a.get("--user", "admin");
  r->encoding = a.get("--encoding", "0");
  r->api_id = a.get("--api");
  r->priority = a.get("--priority");
  r->contacts = a.all("--contact");
  for (const std::string& n : a.all("--name")) r->contacts.push_back(n);
  r->groups = a.all("--group");
  if (r->encoding != "0" && r->encoding != "1" && r->encoding != "2")
    return "--encoding: '" + r->encoding + "' is not 0, 1 or 2";
  if (a.has("--priority") && !smsctl::check_priority(r->priority).empty())
    return "--priority: " + smsctl::check_priority(r->priority);
  if (a.has("--api")) {
    std::string why = smsctl::check_whole_number(r->api_id, 1, 4294967295ULL);
    if (!why.empty()) return "--api: " + why;
  }
  if (r->user.empty() || r->user.size() > 50) return "--user: a user name of 1 to 50 characters";
  const auto& words = a.positional;
  size_t numbers = a.after_double_dash ? a.positional_before_dash : (words.empty() ? 0 : words.size() - 1);
  if (words.size() == numbers) return "no text given";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i < numbers) {
      std::string why = smsctl::check_phone_number(words[i]);
      if (!why.empty()) return why;
      r->numbers.push_back(words[i]);
    } else {
      r->text += (i > numbers ? " " : "") + words[i];
    }
  }
  if (r->text.empty()) return "the text is empty";
  return smsctl::check_request(*r);
}

int run_send(smsctl::Invocation& call) {
  smsctl::SendRequest request;
  std::string why = read_request(call.args, &request);
  if (!why.empty()) return call.usage_error(why);
  std::string error;
  std::string path = smsctl::write_request_file(request, &error);
  if (path.empty()) {
    std::fprintf(stderr, "smsctl send: %s\n", error.c_str());
    return 1;
  }
  const std::string command = smsctl::send_command(request, path);
  if (!call.context.json) {
    std::printf("request file %s", path.c_str());
    if (platform::sandboxed()) std::printf(" (%s)", platform::real_path(path).c_str());
    std::printf("\n");
  }
  smsctl::ServerReply r = smsctl::server_command(command, call.context.timeout);
  if (call.context.json) {
    smsctl::JsonObject o;
    o.text("request_file", path).text("command", command);
    if (r.answered) o.text("reply", r.reply);
    else o.null("reply").text("error", r.error);
    std::printf("%s\n", o.str().c_str());
  } else if (r.answered) {
    std::printf("%s\n", r.reply.c_str());
  }
  if (!r.answered) {
    std::fprintf(stderr, "smsctl send: %s\n", r.error.c_str());
    return 1;
  }
  return 0;
}

const smsctl::Registration registration({"send", "write a send request and announce it to the server", kHelp,
                                          {{"--contact", "NAME"},
                                           {"--name", "NAME"},
                                           {"--group", "GROUP"},
                                           {"--priority", "P"},
                                           {"--api", "ID"},
                                           {"--encoding", "E"},
                                           {"--user", "USER"}},
                                          run_send});

}  // namespace
