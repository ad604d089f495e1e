// smsctl preconf: the preconfigured messages (texts kept for the web
// interface to send, each with the groups it belongs to), through the
// server's trigger commands.
#include <cstdio>
#include <string>

#include "tools/smsctl/actions.h"
#include "tools/smsctl/command_fields.h"
#include "tools/smsctl/json.h"
#include "tools/smsctl/trigger_files.h"

namespace {

using smsctl::fields;

// The limit of 100 is repeated as a number in add; the two have to change together.
constexpr const char* kHelp =
    "Usage: smsctl preconf ACTION [OPTIONS] [ARGUMENTS]\n"
    "\n"
    "The preconfigured messages (at most 100), numbered from 1.\n"
    "\n"
    "Actions:\n"
    "  list                                    every message with its groups\n"
    "  add TEXT [--group GROUP]...             a new message\n"
    "  edit ID [--text T] [--group GROUP]... [--no-groups]\n"
    "                                          change message ID; what is not given\n"
    "                                          stays (--group replaces the list)\n"
    "  rm ID                                   delete message ID\n"
    "\n"
    "Texts are typed in UTF-8 (unique, letter case ignored); a text the 7-bit\n"
    "alphabet cannot carry exactly is stored as UCS2. The groups named must exist.\n"
    "\n"
    "Exit status 0 done, 1 the server refused (its reply on stderr), did not answer\n"
    "or something named does not exist, 2 usage error.\n";

// One message as typed or shown, in UTF-8; its ID is not kept here but follows from its position
// in the vector that read_all fills.
struct Preconf {
  std::string text;
  std::vector<std::string> groups;
};

// Reads the whole store into *out in stored order. A record holds the encoding, the text and the
// group list, in that order, and stored_text needs the first to decode the second. On false
// nothing has been added to *out.
bool read_all(const smsctl::Invocation& call, std::vector<Preconf>* out) {
  std::vector<std::vector<std::string>> records;
  if (!smsctl::read_store(call, "preconf_sms", &records)) return false;
  for (const auto& r : records)
    if (r.size() >= 3) out->push_back({smsctl::stored_text(r[1], r[0]), smsctl::list_items(r[2])});
  return true;
}

// Builds the JSON items on every run but prints them only at the end, as one object; in text mode
// each message is printed as the loop reaches it. IDs are index + 1, the same numbering that edit
// undoes.
int list(smsctl::Invocation& call, const std::vector<std::string>&) {
  std::vector<Preconf> all;
  if (!read_all(call, &all)) return 1;
  std::vector<std::string> items;
  for (size_t i = 0; i < all.size(); ++i) {
    std::vector<std::string> groups;
    std::string words;
    for (const std::string& g : all[i].groups) {
      groups.push_back(smsctl::json_string(g));
      words += (words.empty() ? "" : ", ") + g;
    }
    items.push_back(smsctl::JsonObject().number("id", static_cast<long long>(i + 1)).text("text", all[i].text)
                        .raw("groups", smsctl::json_array(groups)).str());
    if (!call.context.json) std::printf("%zu  groups %s\n    %s\n", i + 1, words.empty() ? "none" : words.c_str(),
                                        all[i].text.c_str());
  }
  if (call.context.json) std::printf("%s\n", smsctl::JsonObject().raw("messages", smsctl::json_array(items)).str().c_str());
  else std::printf("%zu preconfigured message%s\n", all.size(), all.size() == 1 ? "" : "s");
  return 0;
}

// The fields after the command's object (encoding, text, groups); "" in *why when usable.
std::string record_fields(const Preconf& p, std::string* why) {
  *why = smsctl::check_field("TEXT", p.text, smsctl::kDescriptionWidth * 3);
  // Goes on only while no reason has been found, so the first failure is the one reported and a
  // later group cannot overwrite it.
  for (const std::string& g : p.groups)
    if (why->empty()) *why = smsctl::check_item("--group", g);
  if (!why->empty()) return "";
  std::vector<std::string> texts = {p.text};
  std::string encoding;
  *why = smsctl::encode_trigger_texts({"TEXT"}, &texts, &encoding);
  // A string is returned even when encoding failed, so callers have to test *why before they use
  // it.
  return fields({encoding, texts[0], smsctl::list_field(p.groups)});
}

// Checks run from cheap to costly: the arguments alone first, then room in the store, then the
// groups, and the command goes out only when all pass. A nonzero result of a check is already the
// exit status and is handed straight back.
int add(smsctl::Invocation& call, const std::vector<std::string>& args) {
  Preconf p{args[0], call.args.all("--group")};
  std::string why, record = record_fields(p, &why);
  if (!why.empty()) return call.usage_error(why);
  if (int refused = smsctl::check_store_room(call, "preconf_sms", 100, "preconfigured messages")) return refused;
  if (int refused = smsctl::refuse_missing(call, {}, p.groups, "nothing changed")) return refused;
  return smsctl::send_change(call, "add-sms trigger preconf_sms " + record, "added the message");
}

// The command carries the whole record, so a change to one part means reading the stored message,
// laying the given options over it and sending everything back. With --text alone, for instance,
// the stored groups are sent again unchanged.
int edit(smsctl::Invocation& call, const std::vector<std::string>& args) {
  std::string why = smsctl::check_record_number(args[0]);
  if (why.empty() && call.args.has("--group") && call.args.has("--no-groups"))
    why = "--group and --no-groups exclude each other";
  if (why.empty() && !call.args.has("--text") && !call.args.has("--group") && !call.args.has("--no-groups"))
    why = "nothing to change: give --text, --group or --no-groups";
  // A trial run whose result is dropped: it finds bad option values before the store is read. "T"
  // takes the place of a text that was not given, so that the groups can still be checked.
  if (why.empty()) record_fields({call.args.get("--text", "T"), call.args.all("--group")}, &why);
  if (!why.empty()) return call.usage_error(why);
  std::vector<Preconf> all;
  if (!read_all(call, &all)) return 1;
  why = smsctl::missing_record(args[0], all.size(), "preconfigured message");
  if (!why.empty()) return smsctl::refuse(call, why);
  // ID 1 is element 0. The subtraction and the index rely on the two checks above, for the
  // number's form and for its presence in the store.
  Preconf p = all[std::stoul(args[0]) - 1];
  p.text = call.args.get("--text", p.text);
  if (call.args.has("--group")) p.groups = call.args.all("--group");
  if (call.args.has("--no-groups")) p.groups.clear();
  std::string record = record_fields(p, &why);
  if (!why.empty()) return call.usage_error(why);
  // Looks at the final list, so groups kept from the stored message have to exist as well as those
  // just named.
  if (int refused = smsctl::refuse_missing(call, {}, p.groups, "nothing changed")) return refused;
  // The ID and the record are joined with nothing between them, so any delimiter has to come from
  // fields itself.
  const std::string command = "edit-sms trigger preconf_sms " + fields({args[0]}) + record;
  return smsctl::send_trigger_edit(call, command, "changed message " + args[0]);
}

// Checks only the form of the ID and does not read the store, so whether the message exists is
// left to the server's reply.
int rm(smsctl::Invocation& call, const std::vector<std::string>& args) {
  std::string why = smsctl::check_record_number(args[0]);
  if (!why.empty()) return call.usage_error(why);
  return smsctl::send_change(call, "del-sms trigger preconf_sms " + fields({args[0]}), "deleted message " + args[0]);
}

int run_preconf(smsctl::Invocation& call) {
  // The two numbers in a row bound the count of arguments. The functions for add, edit and rm read
  // args[0] without testing for it, so their rows have to keep a minimum of 1.
  static const std::vector<smsctl::Action> actions = {
      {"list", "", {}, list, 0, 0},
      {"add", "TEXT", {"--group"}, add, 1, 1},
      {"edit", "ID", {"--text", "--group", "--no-groups"}, edit, 1, 1},
      {"rm", "ID", {}, rm, 1, 1},
  };
  return smsctl::run_action(call, actions);
}

const smsctl::Registration registration({"preconf", "preconfigured messages: list, add, edit, rm", kHelp,
                                          {{"--group", "GROUP"}, {"--text", "T"}, {"--no-groups", nullptr}},
                                          run_preconf});

}  // namespace
