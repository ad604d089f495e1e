// Pieces of the address book shared between its source files.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "msgcore/addressbook/addressbook.h"

namespace addrbook_detail {

inline unsigned char fold_char(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return static_cast<unsigned char>(u - 'A') < 26u ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}
// A key byte as the order compares it: folded to lower case in name order,
// unchanged in number order.
inline unsigned char key_char(char c, bool by_number) {
  return by_number ? static_cast<unsigned char>(c) : fold_char(c);
}
inline unsigned char key_char(char c) { return key_char(c, g_addrbook.sort_by_number != 0); }
// Leading characters on which key and fragment agree under the key comparison.
inline std::size_t common_prefix(std::string_view key, std::string_view fragment, bool by_number) {
  const std::size_t m = key.size() < fragment.size() ? key.size() : fragment.size();
  std::size_t n = 0;
  if (by_number) {
    while (n < m && key[n] == fragment[n]) ++n;
  } else {
    while (n < m && fold_char(key[n]) == fold_char(fragment[n])) ++n;
  }
  return n;
}
inline std::size_t common_prefix(std::string_view key, std::string_view fragment) {
  return common_prefix(key, fragment, g_addrbook.sort_by_number != 0);
}
// The links from the top level down to the node whose path is the key; true
// when that node exists and holds entries.
bool find_path(std::string_view key, std::vector<std::unique_ptr<index_node>*>* path);
index_node* find_node(std::string_view key);
void prune(const std::vector<std::unique_ptr<index_node>*>& path);
bool walk_subtree(index_node* node, const std::function<bool(address_entry&)>& visit);

// Case-insensitive comparison of ASCII letters, unsigned bytes.
int fold_compare(std::string_view a, std::string_view b);
// True when a comes before b in index order: key (folded in name order),
// then other field by bytes.
bool index_order_less(const address_entry* a, const address_entry* b);

}  // namespace addrbook_detail
