// The entry index: a compressed prefix tree over the key in first-child /
// next-sibling form. Siblings begin with different characters (folded in name
// order) and stand in ascending order of that character, so a depth-first walk
// gives index order: key ascending (folded in name order), then other field.
//
// Every entry-less node other than the root is a branch point with at least
// two children; removals prune and merge to keep it so. All empty keys share
// one node with an empty fragment at the head of the top level.
#include <algorithm>
#include <new>
#include <string>

#include "msgcore/addressbook/addressbook.h"
#include "msgcore/addressbook/addressbook_internal.h"
#include "msgcore/addressbook/groups.h"

index_node::~index_node() {
  std::unique_ptr<index_node> s = std::move(next_sibling);
  while (s) s = std::move(s->next_sibling);
}

namespace addrbook_detail {

namespace {

std::unique_ptr<index_node> new_node(std::string_view fragment) {
  auto node = std::make_unique<index_node>();
  node->fragment.assign(fragment);
  return node;
}

// Puts the entry into the node's list in byte order of the other field.
// False for a duplicate (same other field).
bool list_insert(index_node* node, entry_ptr& entry) {
  entry_ptr* link = &node->entries;
  while (*link) {
    int c = (*link)->other().compare(entry->other());
    if (c == 0) return false;
    if (c > 0) break;
    link = &(*link)->next;
  }
  entry->next = std::move(*link);
  *link = std::move(entry);
  return true;
}

// A split after n characters in two steps, so that the allocation comes
// before any change: split_tail makes the node for the rest of the fragment,
// attach_tail gives it the node's entries and children and hangs it below.
std::unique_ptr<index_node> split_tail(index_node* node, std::size_t n) {
  return new_node(std::string_view(node->fragment).substr(n));
}

void attach_tail(index_node* node, std::size_t n, std::unique_ptr<index_node> tail) {
  tail->entries = std::move(node->entries);
  tail->first_child = std::move(node->first_child);
  node->fragment.shorten(n);
  node->first_child = std::move(tail);
}

index_node* insert_empty_key(entry_ptr& entry, bool* duplicate) {
  std::unique_ptr<index_node>& head = g_addrbook.root.next_sibling;
  if (!head || !head->fragment.empty()) {
    auto node = new_node({});
    node->next_sibling = std::move(head);
    head = std::move(node);
  }
  if (!list_insert(head.get(), entry)) {
    *duplicate = true;
    return nullptr;
  }
  return head.get();
}

// The tree part of the insert; returns the node or nullptr (duplicate set
// when the key already holds the other field). May throw std::bad_alloc
// before any change.
index_node* tree_insert(std::string_view key, entry_ptr& entry,
                        bool* duplicate) {
  if (key.empty()) return insert_empty_key(entry, duplicate);
  const bool by_number = g_addrbook.sort_by_number != 0;
  std::unique_ptr<index_node>* link = &g_addrbook.root.next_sibling;
  std::string_view rest = key;
  for (;;) {
    index_node* node = link->get();
    if (node == nullptr) {
      auto fresh = new_node(rest);
      fresh->entries = std::move(entry);
      *link = std::move(fresh);
      return link->get();
    }
    std::size_t n = common_prefix(rest, node->fragment, by_number);
    if (n == 0) {
      if (!node->fragment.empty() && key_char(rest[0], by_number) < key_char(node->fragment[0], by_number)) {
        auto fresh = new_node(rest);
        fresh->entries = std::move(entry);
        fresh->next_sibling = std::move(*link);
        *link = std::move(fresh);
        return link->get();
      }
      link = &node->next_sibling;
      continue;
    }
    const bool key_ends = n == rest.size();
    const bool fragment_ends = n == node->fragment.size();
    if (key_ends && fragment_ends) {
      if (!list_insert(node, entry)) {
        *duplicate = true;
        return nullptr;
      }
      return node;
    }
    if (fragment_ends) {
      rest = rest.substr(n);
      link = &node->first_child;
      continue;
    }
    if (key_ends) {
      auto tail = split_tail(node, n);
      attach_tail(node, n, std::move(tail));
      node->entries = std::move(entry);
      return node;
    }
    // Both go on: the node becomes a branch point with two children.
    auto tail = split_tail(node, n);
    auto fresh = new_node(rest.substr(n));
    index_node* result = fresh.get();
    fresh->entries = std::move(entry);
    attach_tail(node, n, std::move(tail));
    if (key_char(rest[n], by_number) < key_char(node->first_child->fragment[0], by_number)) {
      fresh->next_sibling = std::move(node->first_child);
      node->first_child = std::move(fresh);
    } else {
      node->first_child->next_sibling = std::move(fresh);
    }
    return result;
  }
}

}  // namespace

bool find_path(std::string_view key, std::vector<std::unique_ptr<index_node>*>* path) {
  const bool by_number = g_addrbook.sort_by_number != 0;
  path->clear();
  std::unique_ptr<index_node>* link = &g_addrbook.root.next_sibling;
  if (key.empty()) {
    if (*link && (*link)->fragment.empty() && (*link)->entries) {
      path->push_back(link);
      return true;
    }
    return false;
  }
  std::string_view rest = key;
  while (index_node* node = link->get()) {
    std::size_t n = common_prefix(rest, node->fragment, by_number);
    if (n == 0) {
      link = &node->next_sibling;
      continue;
    }
    path->push_back(link);
    if (n == rest.size() && n == node->fragment.size()) return node->entries != nullptr;
    if (n == node->fragment.size()) {
      rest = rest.substr(n);
      link = &node->first_child;
      continue;
    }
    return false;
  }
  return false;
}

index_node* find_node(std::string_view key) {
  const bool by_number = g_addrbook.sort_by_number != 0;
  index_node* node = g_addrbook.root.next_sibling.get();
  if (key.empty()) return node && node->fragment.empty() && node->entries ? node : nullptr;
  std::string_view rest = key;
  while (node) {
    std::size_t n = common_prefix(rest, node->fragment, by_number);
    if (n == 0) {
      node = node->next_sibling.get();
      continue;
    }
    if (n == rest.size() && n == node->fragment.size()) return node->entries ? node : nullptr;
    if (n != node->fragment.size()) return nullptr;
    rest = rest.substr(n);
    node = node->first_child.get();
  }
  return nullptr;
}

// After entries left the last node of the path: an entry-less node without
// children goes (its next sibling takes its place), one with a single child
// is merged with it; then the same for its parent.
void prune(const std::vector<std::unique_ptr<index_node>*>& path) {
  for (std::size_t i = path.size(); i-- > 0;) {
    std::unique_ptr<index_node>& link = *path[i];
    index_node* node = link.get();
    if (node->entries) return;
    if (!node->first_child) {
      link = std::move(node->next_sibling);
      continue;
    }
    if (node->first_child->next_sibling) return;
    try {
      node->first_child->fragment.assign(node->fragment.str() + node->first_child->fragment);
    } catch (const std::bad_alloc&) {
      return;  // an entry-less node with one child still routes lookups right
    }
    std::unique_ptr<index_node> child = std::move(node->first_child);
    child->next_sibling = std::move(node->next_sibling);
    link = std::move(child);
    return;
  }
}

namespace {

bool walk(index_node* node, const std::function<bool(address_entry&)>& visit) {
  for (address_entry* e = node->entries.get(); e; e = e->next.get())
    if (!visit(*e)) return false;
  for (index_node* c = node->first_child.get(); c; c = c->next_sibling.get())
    if (!walk(c, visit)) return false;
  return true;
}

}  // namespace

bool walk_subtree(index_node* node, const std::function<bool(address_entry&)>& visit) {
  return walk(node, visit);
}

}  // namespace addrbook_detail

using namespace addrbook_detail;

index_node* addrbook_add_entry(std::string_view key, std::string_view other,
                               std::string_view description) {
  if (g_addrbook.entry_count >= kMaxEntries) {
    set_result_text("");
    set_result_text("Exceeded MAX Limit");
    return nullptr;
  }
  const bool by_number = g_addrbook.sort_by_number != 0;
  if (const char* refused = addrbook_check_fields(by_number ? other : key, by_number ? key : other, description)) {
    set_result_text(refused);
    return nullptr;
  }
  set_result_text("SUCCESS");
  try {
    entry_ptr entry = address_entry::make(key, other, description);
    g_addrbook.by_key.reserve(g_addrbook.by_key.size() + 1);
    g_addrbook.by_other.reserve(g_addrbook.by_other.size() + 1);
    g_addrbook.numbers.reserve(g_addrbook.numbers.size() + 1);
    address_entry* added = entry.get();
    bool duplicate = false;
    index_node* node = tree_insert(added->key(), entry, &duplicate);
    if (node == nullptr) {
      if (duplicate) {
        set_result_text("Duplicate Entry Exists.");
        set_result_text("ERROR:Duplicates exits already");
      }
      return nullptr;
    }
    g_addrbook.by_key.insert(added);
    g_addrbook.by_other.insert(added);
    g_addrbook.numbers.insert(added);
    ++g_addrbook.entry_count;
    ++g_addrbook.generation;
    return node;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

index_node* addrbook_find_key(std::string_view key) {
  index_node* node = find_node(key);
  set_result_text(node ? "SUCCESS" : "ERROR:Key Not Found");
  return node;
}

address_entry* addrbook_find_entry(address_entry* list, std::string_view other) {
  for (address_entry* e = list; e; e = e->next.get())
    if (e->other() == other) return e;
  return nullptr;
}

address_entry* addrbook_find_entry(index_node* node, std::string_view other) {
  return node ? addrbook_find_entry(node->entries.get(), other) : nullptr;
}

int addrbook_set_description(address_entry* entry, std::string_view description) {
  if (entry == nullptr) return -1;
  if (const char* refused = addrbook_check_fields(entry_name(*entry), entry_number(*entry), description)) {
    set_result_text(refused);
    return -1;
  }
  try {
    entry->set_description(description);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  set_result_text("SUCCESS");
  return 0;
}

namespace {

// Before an entry is freed: out of every group and both indexes.
void forget(const address_entry* entry) {
  group_forget_entry(entry);
  g_addrbook.by_key.erase(entry);
  g_addrbook.by_other.erase(entry);
  g_addrbook.numbers.erase(entry);
}

// The links down to the key's node; false when there is none or no memory.
bool path_to(std::string_view key, std::vector<std::unique_ptr<index_node>*>* path) {
  try {
    path->reserve(64);
    return find_path(key, path);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

int addrbook_delete_entry(std::string_view name, std::string_view number) {
  std::string_view key = g_addrbook.sort_by_number ? number : name;
  std::string_view other = g_addrbook.sort_by_number ? name : number;
  std::vector<std::unique_ptr<index_node>*> path;
  if (!path_to(key, &path)) {
    set_result_text("ERROR:Element Not Found");
    return -1;
  }
  index_node* node = path.back()->get();
  int removed = 0;
  for (entry_ptr* link = &node->entries; *link; link = &(*link)->next) {
    if ((*link)->other() != other) continue;
    forget(link->get());
    entry_ptr gone = std::move(*link);
    *link = std::move(gone->next);
    --g_addrbook.entry_count;
    ++g_addrbook.generation;
    removed = 1;
    break;
  }
  prune(path);
  set_result_text("SUCCESS");
  return removed;
}

int addrbook_delete_key(std::string_view key) {
  std::vector<std::unique_ptr<index_node>*> path;
  if (!path_to(key, &path)) {
    set_result_text("ERROR:Element Not Found");
    return -1;
  }
  index_node* node = path.back()->get();
  int removed = 0;
  while (node->entries) {
    forget(node->entries.get());
    entry_ptr gone = std::move(node->entries);
    node->entries = std::move(gone->next);
    --g_addrbook.entry_count;
    ++g_addrbook.generation;
    ++removed;
  }
  prune(path);
  set_result_text("SUCCESS");
  return removed;
}

void addrbook_for_each(const std::function<bool(address_entry&)>& visit) {
  for (index_node* n = g_addrbook.root.next_sibling.get(); n; n = n->next_sibling.get())
    if (!walk_subtree(n, visit)) return;
}

namespace {

// Visits, in index order, the entries at and below the node whose keys go on
// with `rest` from the node's fragment on, letter case aside. False when the
// visit asked to stop. Siblings stand in index order, and in number order the
// two spellings of a letter lead to two siblings, so both are followed.
bool walk_matching(index_node* node, std::string_view rest,
                   const std::function<bool(address_entry&)>& visit) {
  const std::string_view fragment = node->fragment;
  const std::size_t n = std::min(fragment.size(), rest.size());
  for (std::size_t i = 0; i < n; ++i)
    if (fold_char(fragment[i]) != fold_char(rest[i])) return true;
  if (rest.size() <= fragment.size()) return walk_subtree(node, visit);
  rest.remove_prefix(fragment.size());
  for (index_node* c = node->first_child.get(); c; c = c->next_sibling.get())
    if (fold_char(c->fragment[0]) == fold_char(rest[0]) && !walk_matching(c, rest, visit)) return false;
  return true;
}

}  // namespace

int addrbook_prefix_walk(std::string_view text,
                         const std::function<bool(address_entry&)>& visit) {
  if (text.empty()) return -1;
  const bool by_number = g_addrbook.sort_by_number != 0;
  index_node* top = g_addrbook.root.next_sibling.get();
  while (top && (top->fragment.empty() || key_char(top->fragment[0], by_number) != key_char(text[0], by_number)))
    top = top->next_sibling.get();
  if (top == nullptr) return -1;
  int visited = 0;
  walk_matching(top, text, [&](address_entry& e) {
    ++visited;
    return visit(e);
  });
  return visited;
}

int addrbook_search_page(std::string_view text, int start,
                         const std::function<void(address_entry&, int position)>& show) {
  const int first = start < 1 ? 1 : start;
  const long long last = static_cast<long long>(first) + kPageEntries - 1;  // any start, even INT_MAX
  const bool count_all = start <= 1;
  int position = 0;
  return addrbook_prefix_walk(text, [&](address_entry& e) {
    ++position;
    if (position >= first && position <= last) show(e, position);
    return count_all || position < last;
  });
}

void addrbook_clear() {
  groups_clear();
  g_addrbook.root.next_sibling.reset();
  g_addrbook.root.first_child.reset();
  g_addrbook.root.entries.reset();
  g_addrbook.by_key.clear();
  g_addrbook.by_other.clear();
  g_addrbook.numbers.clear();
  g_addrbook.entry_count = 0;
  ++g_addrbook.generation;
  g_addrbook.group_count = 0;
}
