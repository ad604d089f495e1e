// Groups: the list in name order, member links in member order, expansion.
#include "msgcore/addressbook/groups.h"

#include <algorithm>
#include <new>
#include <unordered_set>

#include "msgcore/addressbook/addressbook_internal.h"
#include "msgcore/addressbook/recipient_set.h"

using addrbook_detail::fold_compare;

namespace {

group_rename_hook g_rename_hook;

auto& groups() { return g_addrbook.groups; }

// Where a new member goes: the first member it does not follow. The same
// place as a walk from the head; found by bisection while the list is in order.
std::vector<address_entry*>::iterator member_place(address_group* g, const address_entry& e) {
  auto& m = g->members;
  if (g->in_order) {
    return std::lower_bound(m.begin(), m.end(), &e, [](const address_entry* a, const address_entry* b) {
      return group_member_compare(*a, *b) < 0;
    });
  }
  return std::find_if(m.begin(), m.end(),
                      [&](const address_entry* x) { return group_member_compare(e, *x) <= 0; });
}

// The link to this very entry.
std::vector<address_entry*>::iterator link_to(address_group* g, const address_entry* e) {
  auto& m = g->members;
  if (g->in_order) {
    for (auto it = member_place(g, *e); it != m.end() && group_member_compare(*e, **it) == 0; ++it)
      if (*it == e) return it;
    // Fall through to the full scan: never reached while the order holds.
  }
  return std::find(m.begin(), m.end(), e);
}

void erase_member(address_group* g, std::vector<address_entry*>::iterator it) {
  g->members.erase(it);  // removing keeps the order
}

}  // namespace

int group_member_compare(const address_entry& a, const address_entry& b) {
  int c = fold_compare(a.key(), b.key());
  if (c != 0) return c;
  const int o = a.other().compare(b.other());
  return o < 0 ? -1 : (o == 0 ? 0 : 1);
}

address_group* group_add(std::string_view name) {
  if (g_addrbook.group_count >= kMaxGroups) return nullptr;
  if (const char* refused = group_check_name(name)) {
    set_result_text(refused);
    return nullptr;
  }
  if (name.empty() || std::any_of(groups().begin(), groups().end(), [&](const auto& g) {
        return fold_compare(g->name, name) == 0;
      })) {
    set_result_text("ERROR:Group Already exists with the name");
    return nullptr;
  }
  try {
    auto group = std::make_unique<address_group>();
    group->name.assign(name.data(), name.size());
    auto at = std::find_if(groups().begin(), groups().end(),
                           [&](const auto& g) { return fold_compare(g->name, name) > 0; });
    address_group* result = group.get();
    groups().insert(at, std::move(group));
    ++g_addrbook.group_count;
    return result;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace {

address_group* lookup(std::string_view name) {
  if (name.empty()) return nullptr;
  for (auto& g : groups())
    if (fold_compare(g->name, name) == 0) return g.get();
  return nullptr;
}

}  // namespace

address_group* group_find(std::string_view name) {
  address_group* g = lookup(name);
  set_result_text(g ? "SUCCESS" : "ERROR:Search is Insucessfull");
  return g;
}

int group_position(const address_group* group) {
  for (std::size_t i = 0; i < groups().size(); ++i)
    if (groups()[i].get() == group) return static_cast<int>(i) + 1;
  return 0;
}

int group_delete(std::string_view name, bool /*keep_members*/) {
  if (groups().empty()) {
    set_result_text("ERROR:No elements are there in group");
    return -1;
  }
  address_group* g = lookup(name);
  if (g == nullptr) {
    set_result_text("ERROR:Element Not Found in the Group");
    return -1;
  }
  groups().erase(groups().begin() + (group_position(g) - 1));
  --g_addrbook.group_count;
  set_result_text("SUCCESS");
  return 0;
}

namespace {

int add_member(address_group* g, address_entry* entry, const char* already_text) {
  if (entry == nullptr) {
    set_result_text("ERROR:Key Not Found");
    return -1;
  }
  if (g == nullptr) {
    set_result_text("ERROR:Group name doesnot exist");
    return -1;
  }
  auto at = member_place(g, *entry);
  // Out of order (after a bulk append) the same member may stand anywhere.
  const bool already = g->in_order
      ? at != g->members.end() && group_member_compare(*entry, **at) == 0
      : std::any_of(g->members.begin(), g->members.end(),
                    [&](const address_entry* m) { return group_member_compare(*entry, *m) == 0; });
  if (already) {
    set_result_text(already_text);
    return -1;
  }
  try {
    g->members.insert(at, entry);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  set_result_text("SUCCESS");
  return 0;
}

}  // namespace

int group_add_member(std::string_view group_name, address_entry* entry) {
  return add_member(entry ? lookup(group_name) : nullptr, entry,
                    "ERROR:Contact is already in the group");
}

int group_add_member(address_group* group, address_entry* entry) {
  return add_member(group, entry, "ERROR:Contact is already in  the group");
}

int group_remove_member(address_group* group, address_entry* entry) {
  if (entry == nullptr) {
    set_result_text("ERROR:Key is not Present");
    return -1;
  }
  if (group == nullptr) {
    set_result_text("ERROR:Group name doesnot exist");
    return -1;
  }
  auto it = link_to(group, entry);
  if (it == group->members.end()) {
    it = std::find_if(group->members.begin(), group->members.end(),
                      [&](const address_entry* m) { return group_member_compare(*entry, *m) == 0; });
  }
  if (it == group->members.end()) {
    set_result_text("ERROR:Key is not Present");
    return -1;
  }
  erase_member(group, it);
  return 0;
}

int group_append_member(address_group* group, address_entry* entry) {
  if (group == nullptr || entry == nullptr) return -1;
  try {
    if (!group->members.empty() && group_member_compare(*group->members.back(), *entry) > 0)
      group->in_order = false;
    group->members.push_back(entry);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

// Entries already in the group are not appended again: a group holds an
// entry once, as the save and load keep it.
void group_add_all_entries(address_group* group) {
  if (group == nullptr) return;
  try {
    std::unordered_set<const address_entry*> present(group->members.begin(), group->members.end());
    addrbook_for_each([&](address_entry& e) {
      if (present.count(&e) == 0) group_append_member(group, &e);
      return true;
    });
  } catch (const std::bad_alloc&) {
    // what was appended stays; the rest is not added
  }
}

int group_add_key(std::string_view group_name, std::string_view key) {
  index_node* node = addrbook_find_key(key);
  if (node == nullptr) return -1;
  group_add_member(group_name, node->entries.get());
  return 0;
}

void group_forget_entry(const address_entry* entry) {
  for (auto& g : groups()) {
    auto it = link_to(g.get(), entry);
    if (it != g->members.end()) erase_member(g.get(), it);
  }
}

void group_replace_entry(const address_entry* old_entry, address_entry* new_entry) {
  for (auto& g : groups()) {
    auto it = link_to(g.get(), old_entry);
    if (it == g->members.end()) continue;
    erase_member(g.get(), it);
    group_add_member(g.get(), new_entry);
  }
}

void set_group_rename_hook(group_rename_hook hook) { g_rename_hook = std::move(hook); }

int group_rename(std::string_view old_name, std::string_view new_name) {
  address_group* old_group = lookup(old_name);
  if (old_group == nullptr) {
    set_result_text("ERROR:Group Doesnot Exist");
    return -1;
  }
  std::string former;
  try {
    former = old_group->name;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  --g_addrbook.group_count;  // a full list can still rename
  address_group* renamed = group_add(new_name);
  int rc = -1;
  if (renamed != nullptr) {
    renamed->members = std::move(old_group->members);
    renamed->in_order = old_group->in_order;
    // The old record goes by identity: a loaded list may repeat a name.
    groups().erase(groups().begin() + (group_position(old_group) - 1));
    --g_addrbook.group_count;
    set_result_text("SUCCESS");
    if (g_rename_hook) g_rename_hook(former, renamed->name);
    rc = 0;
  }
  ++g_addrbook.group_count;
  return rc;
}

namespace {

// The members' numbers, group after group, member after member.
void append_numbers(const address_group* g, std::vector<std::string>* numbers) {
  for (const address_entry* e : g->members) numbers->emplace_back(recipient_number(entry_number(*e)));
}

void expand(std::vector<std::string> numbers, recipient_set& set) {
  if (numbers.empty() || set.full()) return;
  set.add_all_from_addrbook(std::move(numbers));
}

}  // namespace

void group_expand(std::string_view name, recipient_set& set) {
  address_group* g = group_find(name);
  if (g == nullptr) return;
  try {
    std::vector<std::string> numbers;
    numbers.reserve(g->members.size());
    append_numbers(g, &numbers);
    expand(std::move(numbers), set);
  } catch (const std::bad_alloc&) {
    // nothing added
  }
}

namespace {

void mark_members(bool on) {
  for (auto& g : groups())
    for (address_entry* e : g->members) e->set_marked(on);
}

// The members' distinct entries, taken from the book's list in number order:
// marking them costs a step per link, and the numbers then come in set order
// (equal ones side by side) instead of being sorted. False when there was no
// memory, and then nothing was added.
bool expand_marked(std::size_t members, recipient_set& set) {
  std::vector<std::string> numbers;
  try {
    numbers.reserve(std::min<std::size_t>(members, static_cast<std::size_t>(g_addrbook.entry_count)));
    mark_members(true);
    number_order& in_order = g_addrbook.numbers;
    in_order.put_in_order();
    for (std::size_t i = 0; i < in_order.size(); ++i) {
      address_entry* e = in_order.entry(i);
      if (!e->marked()) continue;
      e->set_marked(false);
      numbers.emplace_back(recipient_number(entry_number(*e)));
    }
  } catch (const std::bad_alloc&) {
    mark_members(false);
    return false;
  }
  expand(std::move(numbers), set);
  return true;
}

}  // namespace

// All groups' numbers in one step: within the limit their order does not
// matter, and beyond it they go in group by group as one by one would.
void group_expand_all(recipient_set& set) {
  if (groups().empty()) return;
  set_result_text("SUCCESS");
  std::size_t members = 0;
  for (auto& g : groups()) members += g->members.size();
  // Every entry fits: no number can meet the limit, whatever the order.
  const bool all_fit = set.count() + g_addrbook.entry_count <= kRecipientLimit;
  if (all_fit && members * 4 >= static_cast<std::size_t>(g_addrbook.entry_count) && expand_marked(members, set)) return;
  try {
    std::vector<std::string> numbers;
    numbers.reserve(members);
    for (auto& g : groups()) append_numbers(g.get(), &numbers);
    expand(std::move(numbers), set);
  } catch (const std::bad_alloc&) {
    // nothing added
  }
}

void groups_clear() {
  groups().clear();
  g_addrbook.group_count = 0;
}
