// The command language of the server's command port as smsctl speaks it:
// fields each followed by "^|^", the values a field can hold, the records of
// the response file, and how the reply to a change is reported.
#pragma once

#include <string>
#include <vector>

#include "tools/smsctl/server_link.h"
#include "tools/smsctl/subcommand.h"

namespace smsctl {

constexpr const char* kFieldEnd = "^|^";
constexpr size_t kNameWidth = 49;          // names, numbers and group names
constexpr size_t kDescriptionWidth = 199;

// "a^|^b^|^" for {"a", "b"}.
std::string fields(const std::vector<std::string>& values);

// "" when the text can be a field of a command (at most max bytes, no "^|^",
// no line break, not ending in "^|" or "^"); else why not, naming what.
std::string check_field(const std::string& what, const std::string& text, size_t max, bool may_be_empty = false);
// A name (of a contact, a group) or a contact's number (a phone number that fits its field).
std::string check_name(const std::string& what, const std::string& text);
std::string check_contact_number(const std::string& text);
// NAME NUMBER pairs as a command line gives them.
std::string check_name_number_pairs(const std::vector<std::string>& pairs);

struct Contact {
  std::string name, number, description;
};

// A page of the response file: entry records and the closing record's number.
struct EntryPage {
  std::vector<Contact> entries;
  long long total = -1;  // after "MAX_ELEMENTS="; -1 when there is no closing record
};
// False when the text is not entry records followed by a closing record.
bool parse_entry_records(const std::string& response, EntryPage* page);
// Group-name lines and their "MAX_ELEMENTS=" line.
bool parse_group_lines(const std::string& response, std::vector<std::string>* names, long long* total);
// Match lines of a find by number: name^|^number^|^description^|^ and a line break.
std::vector<Contact> parse_match_lines(const std::string& response);

// Sends the command; false after saying on stderr why no reply came.
bool ask(const Invocation& call, const std::string& command, ServerReply* reply);

// The end of a command that changes something: the reply that means it was
// done, or the server's refusal on stderr with exit status 1. done_words are
// printed on success ("added contact Ann").
int report_change(const Invocation& call, const std::string& command, const ServerReply& reply, bool done,
                  const std::string& done_words);
// Sends a change and reports it, done when the reply is "SUCCESS".
int send_change(const Invocation& call, const std::string& command, const std::string& done_words);
// A trigger edit is answered "ERROR: " and the trigger store's answer: done
// for "ERROR: SUCCESS".
int send_trigger_edit(const Invocation& call, const std::string& command, const std::string& done_words);
// A refusal found before anything was sent (a contact or group that does not
// exist): on stderr, exit status 1.
int refuse(const Invocation& call, const std::string& why);

std::string contact_json(const Contact& c);
std::string contacts_json(const std::vector<Contact>& contacts);
// Contacts as aligned lines: name, number, description.
void print_contacts(const std::vector<Contact>& contacts);

// Every group of the address book, page by page; false after saying why on stderr.
bool all_groups(const Invocation& call, std::vector<std::string>* names);
// The entries with this number; false after saying why on stderr.
bool contacts_with_number(const Invocation& call, const std::string& number, std::vector<Contact>* found);
// Checks before a change that the contacts (name, number pairs) and groups it
// names exist; "" when they do, else which one does not. false after a failure
// to ask (said on stderr).
bool find_missing(const Invocation& call, const std::vector<std::string>& pairs, const std::vector<std::string>& groups,
                  std::string* missing);
// The same as a step of a change: 0 when everything named exists, else the
// exit status of the refusal ("no group 'x'; " and nothing_words, on stderr).
int refuse_missing(const Invocation& call, const std::vector<std::string>& pairs,
                   const std::vector<std::string>& groups, const char* nothing_words);

}  // namespace smsctl
