// smsctl senders: the authorised senders, who alone may use the action
// triggers that ask for them (smsctl triggers actions), through the server's
// trigger commands.
#include <cstdio>
#include <string>

#include "tools/smsctl/actions.h"
#include "tools/smsctl/command_fields.h"
#include "tools/smsctl/json.h"
#include "tools/smsctl/trigger_files.h"

namespace {

using smsctl::fields;

// The limit of 20 named here is the one add passes to check_store_room; change both together.
constexpr const char* kHelp =
    "Usage: smsctl senders ACTION [ARGUMENTS]\n"
    "\n"
    "The authorised senders of the action triggers (at most 20), kept in the order\n"
    "of their names.\n"
    "\n"
    "Actions:\n"
    "  list                              every authorised sender\n"
    "  add NAME NUMBER [NAME NUMBER]...  authorise senders\n"
    "  rm NAME NUMBER [NAME NUMBER]...   take senders off the list\n"
    "\n"
    "A sender matches by the digits of its number. NAME: 1 to 49 characters (a\n"
    "duplicate is the same name, letter case ignored, with the same number).\n"
    "\n"
    "Exit status 0 done, 1 the server refused (its reply on stderr) or did not\n"
    "answer, 2 usage error.\n";

// Gives the count with its noun: 1 becomes "1 sender", 0 and 2 become "0 senders" and "2 senders".
std::string senders_words(size_t pairs) { return std::to_string(pairs) + (pairs == 1 ? " sender" : " senders"); }

// Reads the auth-list store into name and number pairs and shows them as a JSON array or as a
// table with a count. A failed read ends with status 1 before anything is printed on stdout.
int list(smsctl::Invocation& call, const std::vector<std::string>&) {
  std::vector<std::vector<std::string>> records;
  if (!smsctl::read_store(call, "auth-list", &records)) return 1;
  std::vector<smsctl::Contact> senders;
  for (const auto& r : records)
    if (r.size() >= 2) senders.push_back({r[0], r[1], ""});
  if (call.context.json) {
    std::vector<std::string> items;
    for (const smsctl::Contact& c : senders)
      items.push_back(smsctl::JsonObject().text("name", c.name).text("number", c.number).str());
    std::printf("%s\n", smsctl::JsonObject().raw("senders", smsctl::json_array(items)).str().c_str());
    return 0;
  }
  smsctl::print_contacts(senders);
  std::printf("%s authorised\n", senders_words(senders.size()).c_str());
  return 0;
}

// Checks the arguments first, then the room in the store, and sends the change last, so a
// malformed pair costs no exchange with the server. All pairs travel in one command.
int add(smsctl::Invocation& call, const std::vector<std::string>& args) {
  std::string why = smsctl::check_name_number_pairs(args);
  if (!why.empty()) return call.usage_error(why);
  // Any non-zero result is already the exit status, so it is handed on and the add command is not
  // sent.
  if (int refused = smsctl::check_store_room(call, "auth-list", 20, "authorised senders")) return refused;
  return smsctl::send_change(call, "add-sms trigger auth-list " + fields(args),
                             "authorised " + senders_words(args.size() / 2));
}

// Takes the same pairs as add, since a sender is named by name and number together, but needs no
// look at the room in the store.
int rm(smsctl::Invocation& call, const std::vector<std::string>& args) {
  std::string why = smsctl::check_name_number_pairs(args);
  if (!why.empty()) return call.usage_error(why);
  return smsctl::send_change(call, "del-sms trigger auth-list " + fields(args),
                             "took " + senders_words(args.size() / 2) + " off the list");
}

int run_senders(smsctl::Invocation& call) {
  // The last two numbers are the least and the most arguments of an action: list takes none, add
  // and rm at least one pair. That the count is even is left to check_name_number_pairs.
  static const std::vector<smsctl::Action> actions = {
      {"list", "", {}, list, 0, 0},
      {"add", "NAME NUMBER", {}, add, 2, smsctl::kMany},
      {"rm", "NAME NUMBER", {}, rm, 2, smsctl::kMany},
  };
  return smsctl::run_action(call, actions);
}

// A namespace-scope object, so the subcommand is handed over during static initialisation, without
// a call from elsewhere in this file.
const smsctl::Registration registration({"senders", "authorised senders of the action triggers: list, add, rm", kHelp,
                                          {}, run_senders});

}  // namespace
