/*
 * Turns the number, name and group sections of a request into one recipient set, and notes the
 * items for the outbox record. expand_recipients walks the sections in that order, and add_items
 * passes names and groups on to add_name and add_group, which expand them through the address
 * book. The Expansion carries the outputs and collects literal numbers until the walk ends. After
 * a false return the outputs may be partly filled and the literals are not in the set.
 */
#include "msgcore/jobs/recipients.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/platform.h"
#include "msgcore/addressbook/addressbook.h"
#include "msgcore/addressbook/groups.h"
#include "msgcore/core/state.h"

namespace {

constexpr const char* kNameLookupFile = "/var/run/tmpsmsfile";

struct Expansion {
  bool api;
  recipient_set* set;
  OutboxRecord* outbox;
  std::vector<std::string> literal;  // numbers given in the request

  void note_missing(bool missing) {
    if (api && missing && g_srv.missing_recipient == 0) g_srv.missing_recipient = 1;
  }
};

// Number order: the number of the first contact of that name, through the lookup file.
bool number_of_name(const std::string& name, std::string* number) {
  // Mode "w" empties the file, so an earlier lookup's result cannot be read back when this one
  // writes nothing.
  FILE* out = platform::fopen(kNameLookupFile, "w");
  if (out == nullptr) {
    std::fputs("/var/run/tmpsmsfile not found\n", stderr);
    return false;
  }
  addrbook_find_by_name(name, out);
  // Closing flushes the buffered output before the file is read again.
  std::fclose(out);
  FILE* in = platform::fopen(kNameLookupFile, "r");
  if (in == nullptr) {
    std::fputs("/var/run/tmpsmsfile file not found\n", stderr);
    return false;
  }
  char line[256] = {0};
  if (std::fgets(line, sizeof line, in) == nullptr) line[0] = '\0';
  std::fclose(in);
  const char* sep = std::strstr(line, "^|^");
  // A line "555^|^Bob" gives "555"; without the separator the line up to its newline is taken, and
  // an empty file gives an empty number.
  number->assign(line, sep != nullptr ? static_cast<size_t>(sep - line) : std::strcspn(line, "\n"));
  return true;
}

bool add_name(Expansion* e, const std::string& first, const std::string& name) {
  e->outbox->add_recipient(name);
  // A first field other than "0" is the number itself, so the pair "555", "Ann" needs no lookup,
  // while "0", "Bob" is expanded by name.
  if (first != "0") {
    e->literal.push_back(first);
    return true;
  }
  std::string key = name;
  if (g_addrbook.sort_by_number != 0 && !number_of_name(name, &key)) return false;
  addrbook_expand_name(key, *e->set);
  e->note_missing(e->api && addrbook_find_key(key) == nullptr);
  return true;
}

void add_group(Expansion* e, const std::string& group) {
  e->outbox->add_recipient(group);
  group_expand(group, *e->set);
  e->note_missing(e->api && group_find(group) == nullptr);
}

enum class Kind { number, name, group };

// False when the request is abandoned.
bool add_items(Expansion* e, Kind kind, const JobSection& section) {
  const std::vector<std::string> items = section.items();
  if (kind == Kind::name) {
    // Names come as pairs; a last item without a partner is ignored.
    for (size_t i = 0; i + 1 < items.size(); i += 2)
      if (!add_name(e, items[i], items[i + 1])) return false;
    return true;
  }
  for (const std::string& item : items) {
    if (kind == Kind::group) {
      add_group(e, item);
    } else {
      e->outbox->add_recipient(item);
      e->literal.push_back(item);
    }
  }
  return true;
}

}  // namespace

bool expand_recipients(const JobQuery& q, bool api, recipient_set* set, OutboxRecord* outbox) {
  Expansion e{api, set, outbox, {}};
  const JobSection* sections[3] = {&q.number, &q.name, &q.group};
  const Kind kinds[3] = {Kind::number, Kind::name, Kind::group};
  for (size_t i = 0; i < 3; ++i) {
    const JobSection& s = *sections[i];
    if (!s.present || s.list.empty()) continue;
    if (s.list == kEveryContact || s.list == kEveryGroupMember) {
      // Everyone: the sections after this one are not read.
      if (s.list == kEveryContact) {
        set->reserve(static_cast<size_t>(g_addrbook.entry_count));  // one allocation for the whole book
        addrbook_expand_all(*set);
      } else {
        group_expand_all(*set);
      }
      outbox->add_recipient(s.list);
      // Only the loop ends here: with "555" in the number section and every contact in the name
      // section, 555 is still added below.
      break;
    }
    if (!add_items(&e, kinds[i], s)) return false;
  }
  for (const std::string& number : e.literal) set->add(number);
  return true;
}
