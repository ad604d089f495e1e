// smsctl triggers: the broadcast triggers (a keyword received from an allowed
// sender sends a stored text to groups) and the action triggers (keywords of
// the address-book actions), through the server's trigger commands.
#include <strings.h>

#include <cstdio>
#include <string>

#include "tools/smsctl/actions.h"
#include "tools/smsctl/command_fields.h"
#include "tools/smsctl/json.h"
#include "tools/smsctl/trigger_files.h"

namespace {

using smsctl::fields;
using Record = std::vector<std::string>;

constexpr const char* kHelp =
    "Usage: smsctl triggers ACTION [OPTIONS] [ARGUMENTS]\n"
    "\n"
    "Broadcast triggers: a received message that is a trigger's keyword sends the\n"
    "trigger's text to its groups (at most 100 triggers). Action triggers: the\n"
    "keywords of the five address-book actions of received messages.\n"
    "\n"
    "Actions:\n"
    "  list                                the broadcast triggers, numbered from 1\n"
    "  add KEYWORD TEXT --group GROUP... [--priority P] [--sender NAME:NUMBER]...\n"
    "                                      a new broadcast trigger; with --sender\n"
    "                                      only those senders may use it\n"
    "  edit ID [--keyword K] [--text T] [--group GROUP]... [--priority P]\n"
    "          [--sender NAME:NUMBER]... [--anyone]\n"
    "                                      change trigger ID; what is not given stays\n"
    "                                      (--group and --sender replace the lists,\n"
    "                                      --anyone lets every sender use it)\n"
    "  rm ID                               delete trigger ID\n"
    "  actions                             the action triggers\n"
    "  action NAME [--keyword K] [--restricted yes|no]\n"
    "                                      change an action's keyword, or whether only\n"
    "                                      the authorised senders (smsctl senders) may\n"
    "                                      use it; NAME: ADDENTRY, ADDGROUP,\n"
    "                                      ADDPRECONFSMS, DELENTRY or DELGROUP\n"
    "\n"
    "Texts are typed in UTF-8; a text the 7-bit alphabet cannot carry exactly is\n"
    "stored as UCS2. P: 1, 2 or 3 (default 2). The groups named must exist.\n"
    "--json prints the triggers, or the command sent and the server's reply.\n"
    "\n"
    "Exit status 0 done, 1 the server refused (its reply on stderr), did not answer\n"
    "or something named does not exist, 2 usage error.\n";

// The names as the store and the server's command spell them; action compares what the user typed
// with these, ignoring case.
const char* const kActions[] = {"ADDENTRY", "ADDGROUP", "ADDPRECONFSMS", "DELENTRY", "DELGROUP"};

// A broadcast trigger as a person gives it.
struct Broadcast {
  // The default priority matters for add alone, since edit starts from a stored record.
  std::string priority = "2", keyword, text;
  std::vector<std::string> groups;
  bool restricted = false;
  std::vector<std::string> senders;  // name, number, name, number...
};

// The record must have at least seven fields, which read_broadcasts checks. Their order is
// encoding, priority, keyword, text, groups, YES or NO, senders, and record_fields writes the same
// order. The encoding in r[0] holds for both the keyword and the text.
Broadcast from_record(const Record& r) {
  Broadcast b;
  b.priority = r[1];
  b.keyword = smsctl::stored_text(r[2], r[0]);
  b.text = smsctl::stored_text(r[3], r[0]);
  b.groups = smsctl::list_items(r[4]);
  b.restricted = r[5] == "YES";
  b.senders = smsctl::list_items(r[6]);
  return b;
}

// A restricted trigger with an empty sender list can be used by nobody, which is the opposite of
// an unrestricted one, so the flag is tested before the list. The loop goes by pairs and leaves
// out a last name that has no number.
std::string senders_words(const Broadcast& b) {
  if (!b.restricted) return "anyone";
  std::string out;
  for (size_t i = 0; i + 1 < b.senders.size(); i += 2)
    out += (i ? ", " : "") + b.senders[i] + " " + b.senders[i + 1];
  return out.empty() ? "nobody" : out;
}

std::string broadcast_json(size_t id, const Broadcast& b) {
  std::vector<std::string> groups, senders;
  for (const std::string& g : b.groups) groups.push_back(smsctl::json_string(g));
  for (size_t i = 0; i + 1 < b.senders.size(); i += 2)
    senders.push_back(smsctl::JsonObject().text("name", b.senders[i]).text("number", b.senders[i + 1]).str());
  return smsctl::JsonObject().number("id", static_cast<long long>(id)).text("keyword", b.keyword).text("text", b.text)
      .text("priority", b.priority).raw("groups", smsctl::json_array(groups)).boolean("restricted", b.restricted)
      .raw("senders", smsctl::json_array(senders)).str();
}

bool read_broadcasts(const smsctl::Invocation& call, std::vector<Broadcast>* out) {
  std::vector<Record> records;
  if (!smsctl::read_store(call, "sms", &records)) return false;
  for (const Record& r : records)
    if (r.size() >= 7) out->push_back(from_record(r));
  return true;
}

// Numbers the triggers from 1, the ID that edit and rm take. In JSON mode nothing is printed
// inside the loop, so that the output is one single object.
int list(smsctl::Invocation& call, const std::vector<std::string>&) {
  std::vector<Broadcast> all;
  if (!read_broadcasts(call, &all)) return 1;
  std::vector<std::string> items;
  for (size_t i = 0; i < all.size(); ++i) {
    const Broadcast& b = all[i];
    items.push_back(broadcast_json(i + 1, b));
    if (call.context.json) continue;
    std::string groups;
    for (const std::string& g : b.groups) groups += (groups.empty() ? "" : ", ") + g;
    std::printf("%zu  keyword %s  priority %s  groups %s  senders %s\n    %s\n", i + 1, b.keyword.c_str(),
                b.priority.c_str(), groups.c_str(), senders_words(b).c_str(), b.text.c_str());
  }
  if (call.context.json) std::printf("%s\n", smsctl::JsonObject().raw("triggers", smsctl::json_array(items)).str().c_str());
  else std::printf("%zu broadcast trigger%s\n", all.size(), all.size() == 1 ? "" : "s");
  return 0;
}

// The options of add and edit applied to b; "" when they are usable.
std::string apply_options(const smsctl::ParsedArgs& a, Broadcast* b) {
  // b comes in filled, with the arguments for add or the stored trigger for edit, and an option
  // that is absent leaves its value as it is. On an error b may be changed in part, so the callers
  // give it up.
  if (a.has("--priority")) {
    b->priority = a.get("--priority");
    std::string why = smsctl::check_priority(b->priority);
    if (!why.empty()) return "--priority: " + why;
  }
  b->keyword = a.get("--keyword", b->keyword);
  b->text = a.get("--text", b->text);
  if (a.has("--group")) b->groups = a.all("--group");
  // This goes through the resulting list and not just the options, so groups kept from a stored
  // trigger are checked as well.
  for (const std::string& g : b->groups) {
    std::string why = smsctl::check_item("--group", g);
    if (!why.empty()) return why;
  }
  // Tested before either option is applied, since one clears the senders and the other sets them.
  if (a.has("--anyone") && a.has("--sender")) return "--anyone and --sender exclude each other";
  if (a.has("--anyone")) {
    b->restricted = false;
    b->senders.clear();
  }
  // The old list is cleared once, before the loop, so several --sender options add up to the new
  // list instead of replacing each other.
  if (a.has("--sender")) {
    b->restricted = true;
    b->senders.clear();
  }
  for (const std::string& s : a.all("--sender")) {
    // The last colon divides, so a name may contain colons itself: "Lab:2:12345" gives the name
    // "Lab:2" and the number "12345".
    size_t colon = s.rfind(':');
    if (colon == std::string::npos) return "--sender '" + s + "' is not NAME:NUMBER";
    std::string name = s.substr(0, colon), number = s.substr(colon + 1);
    std::string why = smsctl::check_item("--sender NAME", name);
    if (why.empty()) why = smsctl::check_phone_number(number);
    if (why.empty()) why = smsctl::check_item("--sender NUMBER", number);
    if (!why.empty()) return why;
    b->senders.push_back(name);
    b->senders.push_back(number);
  }
  // Reached with no groups when add was given no --group, or when edit meets a stored trigger
  // without one. It comes after --group has been applied, so that edit can supply the missing
  // group.
  if (b->groups.empty()) return "a broadcast trigger needs a --group";
  std::string why = smsctl::check_field("KEYWORD", b->keyword, smsctl::kNameWidth);
  return why.empty() ? smsctl::check_field("TEXT", b->text, smsctl::kDescriptionWidth * 3) : why;
}

// The record's fields after the command's object, in the form the server converts.
std::string record_fields(const Broadcast& b, std::string* why) {
  // Keyword and text are encoded together because the record has one encoding field for both: if
  // only the text needs UCS2, the keyword is sent as UCS2 too. The fields are returned even after
  // a failure, so the caller must look at why before using them.
  std::vector<std::string> texts = {b.keyword, b.text};
  std::string encoding;
  *why = smsctl::encode_trigger_texts({"KEYWORD", "TEXT"}, &texts, &encoding);
  return fields({encoding, b.priority, texts[0], texts[1], smsctl::list_field(b.groups), b.restricted ? "YES" : "NO",
                 smsctl::list_field(b.senders)});
}

// Checks go from cheap to costly, and sending comes last: options and texts first, which are usage
// errors (status 2) and need no server, then room in the store, then the groups. Each refusal so
// far leaves the store as it was.
int add(smsctl::Invocation& call, const std::vector<std::string>& args) {
  Broadcast b;
  b.keyword = args[0];
  b.text = args[1];
  std::string why = apply_options(call.args, &b);
  // why carries the first failure along: record_fields runs only if the options were usable, and
  // may set why itself.
  std::string record = why.empty() ? record_fields(b, &why) : "";
  if (!why.empty()) return call.usage_error(why);
  // The result is 0 when there is room; anything else is the exit status, with the reason already
  // printed.
  if (int refused = smsctl::check_store_room(call, "sms", 100, "broadcast triggers")) return refused;
  if (int refused = smsctl::refuse_missing(call, {}, b.groups, "nothing changed")) return refused;
  return smsctl::send_change(call, "add-sms trigger sms " + record, "added the trigger " + b.keyword);
}

// The server's edit command takes a whole record, so edit reads the stored trigger, applies the
// options to it and sends all fields back. The options are applied twice: first to a probe, to
// report bad ones without asking the server, then to the stored trigger.
int edit(smsctl::Invocation& call, const std::vector<std::string>& args) {
  std::string why = smsctl::check_record_number(args[0]);
  if (!why.empty()) return call.usage_error(why);
  if (!call.args.has("--keyword") && !call.args.has("--text") && !call.args.has("--group") &&
      !call.args.has("--priority") && !call.args.has("--sender") && !call.args.has("--anyone"))
    return call.usage_error("nothing to change: give --keyword, --text, --group, --priority, --sender or --anyone");
  // The probe's keyword, text and group are short values that stand in for the stored ones, so
  // that a failure here comes from the options. Without the group, apply_options would demand a
  // --group that edit does not need.
  Broadcast probe;  // the options checked before anything is asked
  probe.keyword = "K";
  probe.text = "T";
  probe.groups = {"G"};
  why = apply_options(call.args, &probe);
  if (why.empty()) record_fields(probe, &why);
  if (!why.empty()) return call.usage_error(why);
  std::vector<Broadcast> all;
  if (!read_broadcasts(call, &all)) return 1;
  why = smsctl::missing_record(args[0], all.size(), "broadcast trigger");
  if (!why.empty()) return smsctl::refuse(call, why);
  // IDs start at 1, so ID 3 is all[2]. The two checks above keep the index in range:
  // check_record_number excludes 0 and missing_record anything past the end.
  Broadcast b = all[std::stoul(args[0]) - 1];
  // The checks can still fail after the probe has passed, since now they also see the stored
  // values that no option replaced.
  why = apply_options(call.args, &b);
  std::string record = why.empty() ? record_fields(b, &why) : "";
  if (!why.empty()) return call.usage_error(why);
  if (int refused = smsctl::refuse_missing(call, {}, b.groups, "nothing changed")) return refused;
  // The ID goes in front as a field of its own; the rest is the same record that add sends.
  const std::string command = "edit-sms trigger sms " + fields({args[0]}) + record;
  return smsctl::send_trigger_edit(call, command, "changed trigger " + args[0]);
}

// Only the range 1 to 100 is checked here. The store is not read, so whether there is such a
// trigger is left to the server's answer.
int rm(smsctl::Invocation& call, const std::vector<std::string>& args) {
  std::string why = smsctl::check_record_number(args[0]);
  if (!why.empty()) return call.usage_error(why);
  return smsctl::send_change(call, "del-sms trigger sms " + fields({args[0]}), "deleted trigger " + args[0]);
}

int actions(smsctl::Invocation& call, const std::vector<std::string>&) {
  std::vector<Record> records;
  if (!smsctl::read_store(call, "ctrl_data", &records)) return 1;
  std::vector<std::string> items;
  for (const Record& r : records) {
    // The fields used are encoding, keyword, action name and YES or NO; a record with fewer is
    // left out.
    if (r.size() < 4) continue;
    const std::string keyword = smsctl::stored_text(r[1], r[0]);
    items.push_back(smsctl::JsonObject().text("action", r[2]).text("keyword", keyword)
                        .boolean("restricted", r[3] == "YES").str());
    if (!call.context.json)
      std::printf("%-14s keyword %-16s %s\n", r[2].c_str(), keyword.c_str(),
                  r[3] == "YES" ? "authorised senders only" : "anyone");
  }
  if (call.context.json) std::printf("%s\n", smsctl::JsonObject().raw("actions", smsctl::json_array(items)).str().c_str());
  else if (items.empty()) std::printf("no action triggers (the appliance's %s is missing or empty)\n", "trigger_ctrl");
  return 0;
}

// Like edit, this sends a whole record, filling in from the store what was not given. All that can
// be judged from the command line is checked before the store is read, and ends as a usage error.
int action(smsctl::Invocation& call, const std::vector<std::string>& args) {
  std::string name;
  // Takes over the table's spelling, so "addentry" becomes "ADDENTRY". The search in the store
  // below compares exactly and depends on it.
  for (const char* a : kActions)
    if (::strcasecmp(a, args[0].c_str()) == 0) name = a;
  if (name.empty()) return call.usage_error("NAME '" + args[0] + "' is not ADDENTRY, ADDGROUP, ADDPRECONFSMS, DELENTRY or DELGROUP");
  const std::string restricted = call.args.get("--restricted");
  if (call.args.has("--restricted") && restricted != "yes" && restricted != "no")
    return call.usage_error("--restricted: '" + restricted + "' is not yes or no");
  if (!call.args.has("--keyword") && !call.args.has("--restricted"))
    return call.usage_error("nothing to change: give --keyword or --restricted");
  std::string why = call.args.has("--keyword") ? smsctl::check_field("--keyword", call.args.get("--keyword"),
                                                                     smsctl::kNameWidth) : "";
  std::vector<std::string> texts = {call.args.get("--keyword")};
  std::string encoding;
  // A trial run whose result is thrown away: it reports a keyword that cannot be encoded before
  // the server is asked. texts and encoding are set again further down.
  if (why.empty() && call.args.has("--keyword")) why = smsctl::encode_trigger_texts({"--keyword"}, &texts, &encoding);
  if (!why.empty()) return call.usage_error(why);
  std::vector<Record> records;
  if (!smsctl::read_store(call, "ctrl_data", &records)) return 1;
  // 0 means "not found", which works because record numbers start at 1. The search ends at the
  // first match, and records that are too short still count, as the number is the record's place
  // in the store.
  size_t id = 0;
  for (size_t i = 0; i < records.size() && id == 0; ++i)
    if (records[i].size() >= 4 && records[i][2] == name) id = i + 1;
  if (id == 0) return smsctl::refuse(call, "the action triggers hold no " + name);
  const Record& r = records[id - 1];
  // A stored keyword is decoded to UTF-8 and encoded afresh, because the command carries texts in
  // another form than the file: UCS2 units are separated by ";" there.
  texts = {call.args.get("--keyword", smsctl::stored_text(r[1], r[0]))};
  why = smsctl::encode_trigger_texts({"--keyword"}, &texts, &encoding);
  // A keyword from the command line has already passed this step, so a failure here is about the
  // stored one and is a refusal, not a usage error.
  if (!why.empty()) return smsctl::refuse(call, "the stored keyword: " + why);
  // Without --restricted the stored value is sent back unchanged.
  const std::string allowed = call.args.has("--restricted") ? (restricted == "yes" ? "YES" : "NO") : r[3];
  const std::string command =
      "edit-sms trigger ctrl_data " + fields({std::to_string(id), encoding, texts[0], name, allowed});
  return smsctl::send_trigger_edit(call, command, "changed the action " + name);
}

int run_triggers(smsctl::Invocation& call) {
  // Each row names the options its action accepts and ends with the fewest and the most arguments.
  // The functions rely on those numbers: add reads args[0] and args[1], and edit, rm and action
  // read args[0], without testing the size.
  static const std::vector<smsctl::Action> table = {
      {"list", "", {}, list, 0, 0},
      {"add", "KEYWORD TEXT", {"--group", "--priority", "--sender"}, add, 2, 2},
      {"edit", "ID", {"--keyword", "--text", "--group", "--priority", "--sender", "--anyone"}, edit, 1, 1},
      {"rm", "ID", {}, rm, 1, 1},
      {"actions", "", {}, actions, 0, 0},
      {"action", "NAME", {"--keyword", "--restricted"}, action, 1, 1},
  };
  return smsctl::run_action(call, table);
}

// The options of all actions are declared together here, while the table in run_triggers says
// which action takes which. A new option therefore has to be entered in both places. --anyone has
// nullptr because it takes no value.
const smsctl::Registration registration({"triggers", "broadcast and action triggers: list, add, edit, rm, actions, action",
                                          kHelp,
                                          {{"--group", "GROUP"},
                                           {"--priority", "P"},
                                           {"--sender", "NAME:NUMBER"},
                                           {"--keyword", "K"},
                                           {"--text", "T"},
                                           {"--anyone", nullptr},
                                           {"--restricted", "yes|no"}},
                                          run_triggers});

}  // namespace
