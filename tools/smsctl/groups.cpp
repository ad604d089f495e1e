// smsctl groups: the address book's groups through the server's commands
// (the list, a group's members page by page, create, fill, empty, rename,
// delete).
#include <cstdio>
#include <string>

#include "tools/smsctl/actions.h"
#include "tools/smsctl/command_fields.h"
#include "tools/smsctl/json.h"

namespace {

using smsctl::fields;

constexpr const char* kHelp =
    "Usage: smsctl groups ACTION [OPTIONS] [ARGUMENTS]\n"
    "\n"
    "The address book's groups (at most 50), through the server's command port.\n"
    "\n"
    "Actions:\n"
    "  list                               every group\n"
    "  members GROUP [--start N] [--all]  ten members from position N (default 1),\n"
    "                                     or every page; with the member count\n"
    "  add GROUP [NAME NUMBER]... [--everyone]\n"
    "                                     a new group with these contacts, or with\n"
    "                                     every contact of the address book\n"
    "  join GROUP NAME NUMBER [NAME NUMBER]...\n"
    "                                     put contacts into a group\n"
    "  leave GROUP NAME NUMBER [NAME NUMBER]...\n"
    "                                     take contacts out of a group\n"
    "  rename GROUP NEW                   a new name (triggers follow it)\n"
    "  rm GROUP...                        delete groups (their contacts stay)\n"
    "\n"
    "GROUP and NAME: 1 to 49 characters; NUMBER: a phone number, at most 49. The\n"
    "groups and contacts named must exist (checked before anything is changed).\n"
    "--json prints the groups or members, or the command sent and the reply.\n"
    "\n"
    "Exit status 0 done, 1 the server refused (its reply on stderr), did not answer\n"
    "or something named does not exist, 2 usage error.\n";

// Takes a number of NAME NUMBER pairs, not of words, so callers halve the size of their list
// first. Zero gives "0 contacts".
std::string contacts_words(size_t pairs) { return std::to_string(pairs) + (pairs == 1 ? " contact" : " contacts"); }

// An empty address book is no error: the plain listing is then just "0 groups", and the JSON
// object holds an empty array.
int list(smsctl::Invocation& call, const std::vector<std::string>&) {
  std::vector<std::string> names;
  if (!smsctl::all_groups(call, &names)) return 1;
  if (call.context.json) {
    std::vector<std::string> items;
    for (const std::string& n : names) items.push_back(smsctl::json_string(n));
    std::printf("%s\n", smsctl::JsonObject().raw("groups", smsctl::json_array(items)).str().c_str());
    return 0;
  }
  for (const std::string& n : names) std::printf("%s\n", n.c_str());
  std::printf("%zu group%s\n", names.size(), names.size() == 1 ? "" : "s");
  return 0;
}

int members(smsctl::Invocation& call, const std::vector<std::string>& args) {
  std::string why = smsctl::check_name("GROUP", args[0]);
  // The check's answer is joined to the prefix "--start: " whether or not it found something, so a
  // good value leaves the bare prefix behind. The next line turns that back into "no error".
  if (why.empty() && call.args.has("--start")) why = "--start: " + smsctl::check_whole_number(call.args.get("--start"), 1, 20000);
  if (why == "--start: ") why.clear();
  if (!why.empty()) return call.usage_error(why);
  // Converted only after the check above has accepted the text. Without --start the listing begins
  // at position 1.
  const long long first = std::stoll(call.args.get("--start", "1"));
  smsctl::EntryPage all;
  // Each request returns one page of at most ten members, so the position moves on by ten. The
  // variable first keeps the position asked for, which the output needs after the loop has moved
  // on.
  for (long long start = first;; start += 10) {
    smsctl::ServerReply r;
    // A failure on a later page ends the action with status 1 and prints none of the members
    // gathered so far.
    if (!smsctl::ask(call, "get-sms group " + fields({args[0], std::to_string(start)}), &r)) return 1;
    // An unknown group is answered "SUCCESS", with no listing to read.
    if (!r.response_file) return smsctl::refuse(call, "no group '" + args[0] + "' (the server: " + r.reply + ")");
    smsctl::EntryPage page;
    if (!smsctl::parse_entry_records(r.response, &page))
      return smsctl::refuse(call, "the server's response file cannot be read");
    all.entries.insert(all.entries.end(), page.entries.begin(), page.entries.end());
    // The total comes with each page, and the one from the last page read is what gets reported.
    all.total = page.total;
    // Without --all one page is enough. Otherwise a short page or the total ends the loop: 23
    // members take requests at 1, 11 and 21, the last with three entries. With 20 members it stops
    // after position 11, since 21 is beyond the total, which saves a request for an empty page.
    if (!call.args.has("--all") || page.entries.size() < 10 || start + 10 > page.total) break;
  }
  if (call.context.json) {
    std::printf("%s\n", smsctl::JsonObject().text("group", args[0]).number("start", first).number("total", all.total)
                            .raw("members", smsctl::contacts_json(all.entries)).str().c_str());
    return 0;
  }
  smsctl::print_contacts(all.entries);
  // The last position is derived from the number of entries: starting at 11 with 7 entries prints
  // "members 11-17". An empty result has its own wording, because the formula would give an end
  // before the start.
  if (all.entries.empty()) std::printf("no member at position %lld; %lld in all\n", first, all.total);
  else std::printf("members %lld-%lld of %lld\n", first, first + static_cast<long long>(all.entries.size()) - 1,
                   all.total);
  return 0;
}

int add(smsctl::Invocation& call, const std::vector<std::string>& args) {
  // Everything after the group name is NAME NUMBER pairs. The action table guarantees that args[0]
  // exists, so the range is valid and may be empty, which creates a group without members.
  const std::vector<std::string> pairs(args.begin() + 1, args.end());
  std::string why = smsctl::check_name("GROUP", args[0]);
  if (why.empty() && !pairs.empty()) why = smsctl::check_name_number_pairs(pairs);
  // The two ways of choosing members exclude each other, because the list sent below is either the
  // one or the other.
  if (why.empty() && call.args.has("--everyone") && !pairs.empty()) why = "--everyone takes no NAME NUMBER";
  if (!why.empty()) return call.usage_error(why);
  // A nonzero result is the exit status to return. The list of groups to look for is empty here,
  // since the group is only about to be created.
  if (int refused = smsctl::refuse_missing(call, pairs, {}, "nothing created")) return refused;
  // For --everyone the single value "[null]" takes the place of the pairs in the command; the
  // contacts are not listed one by one.
  const std::vector<std::string> members = call.args.has("--everyone") ? std::vector<std::string>{"[null]"} : pairs;
  // The group comes first and the pairs follow in the order typed, so "add Team Ann 123" sends the
  // values Team, Ann, 123.
  std::vector<std::string> values = {args[0]};
  values.insert(values.end(), members.begin(), members.end());
  return smsctl::send_change(call, "add-sms groups " + fields(values),
                             "created group " + args[0] +
                                 (call.args.has("--everyone") ? " with every contact"
                                                              : " with " + contacts_words(pairs.size() / 2)));
}

// The common path of join and leave, which differ only in the command word (verb) and in the word
// that opens the success message (done). Unlike add, it needs at least one pair and also requires
// that the group exists.
int join_or_leave(smsctl::Invocation& call, const std::vector<std::string>& args, const char* verb,
                  const char* done) {
  const std::vector<std::string> pairs(args.begin() + 1, args.end());
  std::string why = smsctl::check_name("GROUP", args[0]);
  if (why.empty()) why = smsctl::check_name_number_pairs(pairs);
  if (!why.empty()) return call.usage_error(why);
  if (int refused = smsctl::refuse_missing(call, pairs, {args[0]}, "nothing changed")) return refused;
  std::vector<std::string> values = {args[0]};
  values.insert(values.end(), pairs.begin(), pairs.end());
  // The singular "group" changes who is in a group, while add, rename and rm use "groups" to act
  // on the group itself. Mixing them up would send a different command.
  return smsctl::send_change(call, std::string(verb) + " group " + fields(values),
                             std::string(done) + " " + contacts_words(pairs.size() / 2) + " (group " + args[0] + ")");
}

int join(smsctl::Invocation& call, const std::vector<std::string>& args) {
  return join_or_leave(call, args, "add-sms", "added");
}

int leave(smsctl::Invocation& call, const std::vector<std::string>& args) {
  return join_or_leave(call, args, "del-sms", "took out");
}

// Both names go through the same check before anything is sent. The arguments are passed on as
// they stand, so their order, old name and then new name, is the order in the command.
int rename(smsctl::Invocation& call, const std::vector<std::string>& args) {
  std::string why = smsctl::check_name("GROUP", args[0]);
  if (why.empty()) why = smsctl::check_name("NEW", args[1]);
  if (!why.empty()) return call.usage_error(why);
  return smsctl::send_change(call, "edit-sms groups " + fields(args), "renamed group " + args[0] + " to " + args[1]);
}

int rm(smsctl::Invocation& call, const std::vector<std::string>& args) {
  // All names are checked before the first request, so one bad name among several stops the whole
  // deletion.
  for (const std::string& g : args) {
    std::string why = smsctl::check_name("GROUP", g);
    if (!why.empty()) return call.usage_error(why);
  }
  // The server answers "SUCCESS" whether or not a group existed.
  if (int refused = smsctl::refuse_missing(call, {}, args, "nothing deleted")) return refused;
  // One command carries all the names, so there is a single reply for the whole list, and the
  // count in the message is the number of names given.
  return smsctl::send_change(call, "del-sms groups " + fields(args),
                             "deleted " + std::to_string(args.size()) + (args.size() == 1 ? " group" : " groups"));
}

int run_groups(smsctl::Invocation& call) {
  // The minimum of 3 for join and leave stands for a group and one pair; longer lists are left to
  // check_name_number_pairs. Each row also names the options its action takes, out of those
  // registered for the command below.
  static const std::vector<smsctl::Action> actions = {
      {"list", "", {}, list, 0, 0},
      {"members", "GROUP", {"--start", "--all"}, members, 1, 1},
      {"add", "GROUP", {"--everyone"}, add, 1, smsctl::kMany},
      {"join", "GROUP NAME NUMBER", {}, join, 3, smsctl::kMany},
      {"leave", "GROUP NAME NUMBER", {}, leave, 3, smsctl::kMany},
      {"rename", "GROUP NEW", {}, rename, 2, 2},
      {"rm", "GROUP", {}, rm, 1, smsctl::kMany},
  };
  return smsctl::run_action(call, actions);
}

// An option with nullptr is a plain flag; a text such as "N" means that a value follows and is the
// word shown for it.
const smsctl::Registration registration({"groups", "the address book's groups: list, members, add, join, leave, rename, rm",
                                          kHelp, {{"--start", "N"}, {"--all", nullptr}, {"--everyone", nullptr}},
                                          run_groups});

}  // namespace
