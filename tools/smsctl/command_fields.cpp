/*
 * Builds commands for the server's command port, sends them and reads the answers. A change runs
 * from checked values through fields and ask to report_change, which turns the reply into output
 * and an exit status. A query runs through ask to the parser for its layout of the response file:
 * counted records, lines of names or match lines. fields does not escape, so values have to pass
 * the check functions before they are joined. find_missing uses the queries to test names before a
 * change is sent.
 */
#include "tools/smsctl/command_fields.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "tools/smsctl/json.h"

namespace smsctl {
namespace {

// Its 13 characters are counted by hand in parse_group_lines, so the two must change together.
constexpr const char* kClosing = "MAX_ELEMENTS=";

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool read_number(const std::string& text, long long* value) {
  // Eighteen digits always fit a long long, so atoll cannot overflow. On failure *value keeps what
  // it had.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18) return false;
  *value = std::atoll(text.c_str());
  return true;
}

// One record of the response file: its byte count, then that many bytes.
bool next_record(const std::string& text, size_t* at, std::string* content) {
  // The count runs straight into the content: "7^|^a^|^" gives the 7 bytes "^|^a^|^" and moves *at
  // to 8. Content that began with a digit would be read as part of the count.
  size_t digits = *at;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  long long length;
  // read_number has to run first, because length is unset until it succeeds. A count reaching past
  // the end of the text is refused, and *at then stays where it was.
  if (!read_number(text.substr(*at, digits - *at), &length) || digits + length > text.size()) return false;
  *content = text.substr(digits, static_cast<size_t>(length));
  *at = digits + static_cast<size_t>(length);
  return true;
}

// "^|^a^|^b^|^" -> {"a", "b"}.
std::vector<std::string> split_fields(const std::string& content) {
  std::vector<std::string> out;
  // The leading mark is optional: entry records have it, match lines do not.
  size_t at = content.compare(0, 3, kFieldEnd) == 0 ? 3 : 0;
  // A field counts only once its end mark is found, so "a^|^b" gives just {"a"}, and "a^|^^|^"
  // gives {"a", ""}.
  for (size_t end; (end = content.find(kFieldEnd, at)) != std::string::npos; at = end + 3)
    out.push_back(content.substr(at, end - at));
  return out;
}

bool same_name(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; }

}  // namespace

std::string fields(const std::vector<std::string>& values) {
  std::string out;
  // An empty value still gets its mark, which keeps later fields in place: {"Ann", "5", ""}
  // becomes "Ann^|^5^|^^|^".
  for (const std::string& v : values) out += v + kFieldEnd;
  return out;
}

std::string check_field(const std::string& what, const std::string& text, size_t max, bool may_be_empty) {
  const std::string shown = what + " '" + text + "'";
  if (text.empty() && !may_be_empty) return what + ": an empty value";
  if (text.size() > max) return shown + " is longer than " + std::to_string(max) + " characters";
  if (text.find(kFieldEnd) != std::string::npos) return shown + " cannot contain \"^|^\"";
  if (text.find_first_of("\r\n") != std::string::npos) return what + " cannot contain a line break";
  if (text.find('\0') != std::string::npos) return what + " cannot contain a zero byte";
  // The end mark added later would merge with such an ending: "a^|" becomes "a^|^|^", where the
  // first "^|^" already follows the "a".
  if (ends_with(text, "^|") || ends_with(text, "^")) return shown + " cannot end in \"^\" or \"^|\"";
  return "";
}

std::string check_name(const std::string& what, const std::string& text) {
  return check_field(what, text, kNameWidth);
}

std::string check_contact_number(const std::string& text) {
  std::string why = check_phone_number(text);
  if (!why.empty()) return why;
  // check_phone_number allows 50 characters but the field holds 49, so a number of exactly 50 is
  // refused here.
  return check_field("NUMBER", text, kNameWidth);
}

std::string check_name_number_pairs(const std::vector<std::string>& pairs) {
  // An odd size is at least 1, so back() is valid.
  if (pairs.size() % 2 != 0) return "'" + pairs.back() + "' has no NUMBER after it";
  for (size_t i = 0; i < pairs.size(); i += 2) {
    std::string why = check_name("NAME", pairs[i]);
    if (why.empty()) why = check_contact_number(pairs[i + 1]);
    if (!why.empty()) return why;
  }
  return "";
}

bool parse_entry_records(const std::string& response, EntryPage* page) {
  page->entries.clear();
  page->total = -1;
  for (size_t at = 0; at < response.size();) {
    std::string content;
    if (!next_record(response, &at, &content)) return false;
    std::vector<std::string> f = split_fields(content);
    const std::string closing = std::string(kFieldEnd) + kClosing;
    // The closing record is tested before the field count, since it has no three fields:
    // "18^|^MAX_ELEMENTS=25" sets the total to 25. It must also be the last thing in the text. An
    // empty text has no closing record and fails.
    if (content.compare(0, closing.size(), closing) == 0)
      return read_number(content.substr(closing.size()), &page->total) && at == response.size();
    if (f.size() != 3) return false;
    page->entries.push_back({f[0], f[1], f[2]});
  }
  return false;
}

bool parse_group_lines(const std::string& response, std::vector<std::string>* names, long long* total) {
  names->clear();
  size_t at = 0;
  for (size_t end; (end = response.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = response.substr(at, end - at);
    // The closing line needs its line break like the others, and text after it is not read. *total
    // is set only on success.
    if (line.compare(0, 13, kClosing) == 0) return read_number(line.substr(13), total);
    names->push_back(line);
  }
  return false;
}

std::vector<Contact> parse_match_lines(const std::string& response) {
  std::vector<Contact> out;
  size_t at = 0;
  // The separator is the last field's mark and the line break, 4 characters. The cut at end + 3
  // keeps the mark, which split_fields needs to see the last field; the next line starts at end +
  // 4.
  for (size_t end; (end = response.find(std::string(kFieldEnd) + "\n", at)) != std::string::npos; at = end + 4) {
    std::vector<std::string> f = split_fields(response.substr(at, end + 3 - at));
    // A line without exactly three fields is skipped and does not fail the whole reply.
    if (f.size() == 3) out.push_back({f[0], f[1], f[2]});
  }
  return out;
}

bool ask(const Invocation& call, const std::string& command, ServerReply* reply) {
  *reply = server_command(command, call.context.timeout);
  // True says only that a reply came; whether it is a refusal is for the caller to read from it.
  if (reply->answered) return true;
  std::fprintf(stderr, "smsctl %s: %s\n", call.command.name, reply->error.c_str());
  return false;
}

int report_change(const Invocation& call, const std::string& command, const ServerReply& reply, bool done,
                  const std::string& done_words) {
  if (call.context.json) {
    std::printf("%s\n", JsonObject().text("command", command).text("reply", reply.reply).boolean("done", done)
                            .str().c_str());
  } else if (done) {
    std::printf("%s\n", done_words.c_str());
  }
  if (done) return 0;
  // With --json a refusal appears twice: as "done" false on stdout and as this line on stderr.
  std::fprintf(stderr, "smsctl %s: refused by the server: %s\n", call.command.name, reply.reply.c_str());
  return 1;
}

int send_change(const Invocation& call, const std::string& command, const std::string& done_words) {
  ServerReply r;
  if (!ask(call, command, &r)) return 1;
  return report_change(call, command, r, r.reply == "SUCCESS", done_words);
}

int send_trigger_edit(const Invocation& call, const std::string& command, const std::string& done_words) {
  ServerReply r;
  if (!ask(call, command, &r)) return 1;
  return report_change(call, command, r, r.reply == "ERROR: SUCCESS", done_words);
}

int refuse(const Invocation& call, const std::string& why) {
  if (call.context.json) std::printf("%s\n", JsonObject().boolean("done", false).text("error", why).str().c_str());
  std::fprintf(stderr, "smsctl %s: %s\n", call.command.name, why.c_str());
  return 1;
}

std::string contact_json(const Contact& c) {
  return JsonObject().text("name", c.name).text("number", c.number).text("description", c.description).str();
}

std::string contacts_json(const std::vector<Contact>& contacts) {
  std::vector<std::string> items;
  for (const Contact& c : contacts) items.push_back(contact_json(c));
  return json_array(items);
}

void print_contacts(const std::vector<Contact>& contacts) {
  for (const Contact& c : contacts) {
    std::printf("%-24s %-20s %s\n", c.name.c_str(), c.number.c_str(), c.description.c_str());
  }
}

bool all_groups(const Invocation& call, std::vector<std::string>* names) {
  names->clear();
  // Positions count from 1 in steps of ten, so 25 groups are asked for at 1, 11 and 21.
  for (long long start = 1;; start += 10) {
    const std::string command = "get-sms groups " + fields({std::to_string(start)});
    ServerReply r;
    if (!ask(call, command, &r)) return false;
    std::vector<std::string> page;
    long long total = 0;
    if (!r.response_file || !parse_group_lines(r.response, &page, &total)) {
      std::fprintf(stderr, "smsctl %s: the server's group list cannot be read (reply '%s')\n", call.command.name,
                   r.reply.c_str());
      return false;
    }
    names->insert(names->end(), page.begin(), page.end());
    // The empty-page test ends the loop even when the server's total is higher than the number of
    // names it hands out.
    if (page.empty() || static_cast<long long>(names->size()) >= total) return true;
  }
}

// A reply without a response file counts as no match: the result is true and *found is empty.
// False is kept for no reply at all.
bool contacts_with_number(const Invocation& call, const std::string& number, std::vector<Contact>* found) {
  ServerReply r;
  if (!ask(call, "get-sms phone_number " + fields({number}), &r)) return false;
  *found = r.response_file ? parse_match_lines(r.response) : std::vector<Contact>{};
  return true;
}

// There are three outcomes: false when a query failed, true with *missing empty when everything
// exists, and true with *missing naming the first absent one. Each pair costs one query.
bool find_missing(const Invocation& call, const std::vector<std::string>& pairs, const std::vector<std::string>& groups,
                  std::string* missing) {
  missing->clear();
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
    std::vector<Contact> found;
    if (!contacts_with_number(call, pairs[i + 1], &found)) return false;
    bool there = false;
    // Several contacts may share a number, so the name decides, letter case ignored.
    for (const Contact& c : found) there = there || same_name(c.name, pairs[i]);
    if (!there) {
      *missing = "no contact '" + pairs[i] + "' with the number " + pairs[i + 1];
      return true;
    }
  }
  // The group list takes several commands, so it is fetched only when a group was named.
  if (groups.empty()) return true;
  std::vector<std::string> known;
  if (!all_groups(call, &known)) return false;
  for (const std::string& g : groups) {
    bool there = false;
    for (const std::string& k : known) there = there || same_name(k, g);
    if (!there) {
      *missing = "no group '" + g + "'";
      return true;
    }
  }
  return true;
}

int refuse_missing(const Invocation& call, const std::vector<std::string>& pairs,
                   const std::vector<std::string>& groups, const char* nothing_words) {
  std::string missing;
  // Status 1 without a further message, because ask or all_groups has already written the reason.
  if (!find_missing(call, pairs, groups, &missing)) return 1;
  return missing.empty() ? 0 : refuse(call, missing + "; " + nothing_words);
}

}  // namespace smsctl
