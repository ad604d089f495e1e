// smsctl contacts: the phone book through the server's commands (a page of
// ten entries per listing, searches by the start of the name, find by
// number, add, edit, delete).
#include <strings.h>

#include <cstdio>
#include <string>

#include "tools/smsctl/actions.h"
#include "tools/smsctl/command_fields.h"
#include "tools/smsctl/json.h"

namespace {

using smsctl::Contact;
using smsctl::fields;

constexpr const char* kHelp =
    "Usage: smsctl contacts ACTION [OPTIONS] [ARGUMENTS]\n"
    "\n"
    "The address book's contacts, through the server's command port.\n"
    "\n"
    "Actions:\n"
    "  list [--start N] [--all]          ten contacts from position N (default 1), or\n"
    "                                    every page; with the total\n"
    "  search TEXT [--start N] [--all]   contacts whose name (or number, when the\n"
    "                                    book is sorted by number) begins with TEXT,\n"
    "                                    letter case ignored\n"
    "  find NUMBER                       the contacts with this number\n"
    "  add NAME NUMBER [--description D] [--group GROUP]...\n"
    "                                    a new contact, put into the groups named\n"
    "  edit NAME NUMBER [--name NEW] [--number NEW] [--description D]\n"
    "                                    change a contact; its groups keep it, and\n"
    "                                    its description stays unless given\n"
    "  rm NAME NUMBER [NAME NUMBER]...   delete contacts (and their places among the\n"
    "                                    authorised senders and triggers)\n"
    "  save                              write the address book to its files now\n"
    "  sort name|number                  order the book by name or by number\n"
    "\n"
    "NAME and GROUP: 1 to 49 characters; NUMBER: digits with an optional leading\n"
    "'+' (and - . ( ) blanks), at most 49; a description at most 199 characters.\n"
    "Groups named by add must exist, and the contact edit or rm names must exist:\n"
    "that is checked before anything is changed. --json prints the contacts, or the\n"
    "command sent and the server's reply, as JSON.\n"
    "\n"
    "Exit status 0 done, 1 the server refused (its reply on stderr) or did not\n"
    "answer, or nothing matched, 2 usage error.\n";

std::string check_start(const smsctl::Invocation& call, long long* start) {
  *start = 1;
  // *start is already 1 here, so a caller has a valid position when the option is absent.
  if (!call.args.has("--start")) return "";
  // After this check the text is digits for a value from 1 to 20000, so stoll below cannot throw.
  std::string why = smsctl::check_whole_number(call.args.get("--start"), 1, 20000);
  if (!why.empty()) return "--start: " + why;
  *start = std::stoll(call.args.get("--start"));
  return "";
}

// Pages of a listing or search from start; one page, or all with --all.
int show_pages(smsctl::Invocation& call, const std::string& search) {
  // Left unset on purpose of check_start, which assigns it before its first return.
  long long start;
  std::string why = check_start(call, &start);
  if (!why.empty()) return call.usage_error(why);
  smsctl::EntryPage all;
  // start moves on with each page; the output needs the position where the listing began.
  const long long first = start;
  for (;; start += 10) {
    // A listing sends the position alone, "11^|^"; a search puts the text before it,
    // "Ann^|^11^|^".
    const std::string command =
        "get-sms phone_book " + (search.empty() ? fields({std::to_string(start)}) : fields({search, std::to_string(start)}));
    smsctl::ServerReply r;
    if (!smsctl::ask(call, command, &r)) return 1;
    smsctl::EntryPage page;
    // Without a response file there are no entries to read: for a search that is reported as no
    // match, for a listing as a refusal. Nothing has been printed yet, so pages already gathered
    // are dropped if this happens later in an --all run.
    if (!r.response_file) return smsctl::refuse(call, search.empty() ? "refused by the server: " + r.reply
                                                                     : "no contact begins with '" + search +
                                                                           "' (the server: " + r.reply + ")");
    if (!smsctl::parse_entry_records(r.response, &page))
      return smsctl::refuse(call, "the server's response file cannot be read");
    all.entries.insert(all.entries.end(), page.entries.begin(), page.entries.end());
    all.total = page.total;
    // With --all and a total of 25 from position 1, the pages at 1, 11 and 21 are read and the
    // third, with 5 entries, ends the loop. With a total of 20 the second page is full, but 11 +
    // 10 is above 20, so no empty third page is asked for.
    if (!call.args.has("--all") || page.entries.size() < 10 || start + 10 > page.total) break;
  }
  // Ten entries from position 11 end at 20. With no entries this would be first - 1, so the empty
  // case has its own message below.
  const long long last = first + static_cast<long long>(all.entries.size()) - 1;
  if (call.context.json) {
    std::printf("%s\n", smsctl::JsonObject().number("start", first).number("total", all.total)
                            .raw("contacts", smsctl::contacts_json(all.entries)).str().c_str());
    return 0;
  }
  smsctl::print_contacts(all.entries);
  if (all.entries.empty()) std::printf("no contact at position %lld; %lld in all\n", first, all.total);
  else std::printf("contacts %lld-%lld of %lld\n", first, last, all.total);
  return 0;
}

// An empty text is the sign for a plain listing. search cannot send one by accident, because
// check_field refuses an empty TEXT.
int list(smsctl::Invocation& call, const std::vector<std::string>&) { return show_pages(call, ""); }

int search(smsctl::Invocation& call, const std::vector<std::string>& args) {
  std::string why = smsctl::check_field("TEXT", args[0], smsctl::kNameWidth);
  if (!why.empty()) return call.usage_error(why);
  return show_pages(call, args[0]);
}

int find(smsctl::Invocation& call, const std::vector<std::string>& args) {
  std::string why = smsctl::check_contact_number(args[0]);
  if (!why.empty()) return call.usage_error(why);
  std::vector<Contact> found;
  if (!smsctl::contacts_with_number(call, args[0], &found)) return 1;
  if (call.context.json) std::printf("%s\n", smsctl::JsonObject().raw("contacts", smsctl::contacts_json(found)).str().c_str());
  else smsctl::print_contacts(found);
  // No match gives status 1 although the query worked. With --json the empty list is on stdout by
  // then, and only the message below goes to stderr.
  if (!found.empty()) return 0;
  std::fprintf(stderr, "smsctl contacts: no contact has the number %s\n", args[0].c_str());
  return 1;
}

std::string check_contact(const std::string& name, const std::string& number) {
  std::string why = smsctl::check_name("NAME", name);
  return why.empty() ? smsctl::check_contact_number(number) : why;
}

int add(smsctl::Invocation& call, const std::vector<std::string>& args) {
  const std::string description = call.args.get("--description");
  std::string why = check_contact(args[0], args[1]);
  // The last argument allows an empty description, which is what get returns when the option is
  // absent.
  if (why.empty()) why = smsctl::check_field("--description", description, smsctl::kDescriptionWidth, true);
  // Only the first problem is kept: once why is set, the remaining groups are not checked.
  for (const std::string& g : call.args.all("--group"))
    if (why.empty()) why = smsctl::check_name("--group", g);
  if (!why.empty()) return call.usage_error(why);
  // No contact pairs are passed, so only the groups are looked up, and without --group the server
  // is not asked at all. A nonzero result is the exit status, its message already written.
  if (int refused = smsctl::refuse_missing(call, {}, call.args.all("--group"), "nothing added")) return refused;
  // The order is fixed: name, number, description, then the groups. The description is sent even
  // when empty so that a group does not slip into its place: Ann, 555 and group Staff give
  // "Ann^|^555^|^^|^Staff^|^".
  std::vector<std::string> values = {args[0], args[1], description};
  for (const std::string& g : call.args.all("--group")) values.push_back(g);
  return smsctl::send_change(call, "add-sms phone_book " + fields(values), "added " + args[0] + " " + args[1]);
}

// The contact as the book holds it; false after saying why.
bool existing_contact(const smsctl::Invocation& call, const std::string& name, const std::string& number,
                      Contact* contact) {
  std::vector<Contact> found;
  if (!smsctl::contacts_with_number(call, number, &found)) return false;
  // The number may belong to several contacts, so the one with the given name is picked, letter
  // case ignored. The caller gets the name, number and description as the server returned them.
  for (const Contact& c : found)
    if (::strcasecmp(c.name.c_str(), name.c_str()) == 0) {
      *contact = c;
      return true;
    }
  smsctl::refuse(call, "no contact '" + name + "' with the number " + number + "; nothing changed");
  return false;
}

int edit(smsctl::Invocation& call, const std::vector<std::string>& args) {
  // An option not given falls back to the argument, so the command can carry a full new name and
  // number.
  const std::string name = call.args.get("--name", args[0]), number = call.args.get("--number", args[1]);
  std::string why = check_contact(args[0], args[1]);
  // The old and the new pair both become fields of the command, so both are checked.
  if (why.empty()) why = check_contact(name, number);
  // The description is checked only when given; otherwise the one already in the book is sent
  // back.
  if (why.empty() && call.args.has("--description"))
    why = smsctl::check_field("--description", call.args.get("--description"), smsctl::kDescriptionWidth, true);
  // has() is asked, not the value, so --description= counts as a change.
  if (why.empty() && !call.args.has("--name") && !call.args.has("--number") && !call.args.has("--description"))
    why = "nothing to change: give --name, --number or --description";
  if (!why.empty()) return call.usage_error(why);
  Contact old;
  // The lookup comes before the command because the old description is needed to fill its last
  // field.
  if (!existing_contact(call, args[0], args[1], &old)) return 1;
  // An empty --description= clears the text, since get falls back only when the option is absent.
  // For Ann 555, described as boss, --number 777 sends Ann, 555, Ann, 777, boss.
  const std::string description = call.args.get("--description", old.description);
  return smsctl::send_change(call, "edit-sms phone_book " + fields({old.name, old.number, name, number, description}),
                             "changed " + old.name + " " + old.number);
}

int rm(smsctl::Invocation& call, const std::vector<std::string>& args) {
  std::string why = smsctl::check_name_number_pairs(args);
  if (!why.empty()) return call.usage_error(why);
  // Every pair is looked up before the single command below goes out, so one unknown contact stops
  // the whole deletion.
  if (int refused = smsctl::refuse_missing(call, args, {}, "nothing deleted")) return refused;
  // The pair check has refused an odd count, so the division is exact.
  const size_t n = args.size() / 2;
  return smsctl::send_change(call, "del-sms phone_book " + fields(args),
                             "deleted " + std::to_string(n) + (n == 1 ? " contact" : " contacts"));
}

int save(smsctl::Invocation& call, const std::vector<std::string>&) {
  return smsctl::send_change(call, "save-address-book ", "the address book is saved");
}

int sort(smsctl::Invocation& call, const std::vector<std::string>& args) {
  if (args[0] != "name" && args[0] != "number") return call.usage_error("sort by '" + args[0] + "': name or number");
  // The order travels as a digit: name sends "0^|^" and number sends "1^|^". The test above leaves
  // no third word.
  return smsctl::send_change(call, "sort-address-book order " + fields({args[0] == "name" ? "0" : "1"}),
                             "the address book is sorted by " + args[0]);
}

int run_contacts(smsctl::Invocation& call) {
  // The handlers read args[0] and args[1] without testing the size, so they depend on the argument
  // counts that end each row: 1 and 1 for find, 2 up to kMany for rm. A handler that reads more
  // arguments needs its row changed too.
  static const std::vector<smsctl::Action> actions = {
      {"list", "", {"--start", "--all"}, list, 0, 0},
      {"search", "TEXT", {"--start", "--all"}, search, 1, 1},
      {"find", "NUMBER", {}, find, 1, 1},
      {"add", "NAME NUMBER", {"--description", "--group"}, add, 2, 2},
      {"edit", "NAME NUMBER", {"--name", "--number", "--description"}, edit, 2, 2},
      {"rm", "NAME NUMBER", {}, rm, 2, smsctl::kMany},
      {"save", "", {}, save, 0, 0},
      {"sort", "name or number", {}, sort, 1, 1},
  };
  return smsctl::run_action(call, actions);
}

// This list is the union of the options named in the action rows, so an option new to a row
// belongs here as well. --all is a flag and therefore has nullptr for its value name.
const smsctl::Registration registration({"contacts", "the phone book: list, search, find, add, edit, rm", kHelp,
                                          {{"--start", "N"},
                                           {"--all", nullptr},
                                           {"--description", "D"},
                                           {"--group", "GROUP"},
                                           {"--name", "NAME"},
                                           {"--number", "NUMBER"}},
                                          run_contacts});

}  // namespace
