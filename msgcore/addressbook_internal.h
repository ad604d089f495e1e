// Pieces of the address book shared between its source files.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "msgcore/addressbook.h"

namespace addrbook_detail {

// A key byte as the order compares it: folded to lower case in name order,
// unchanged in number order.
unsigned char key_char(char c);
// Leading characters on which key and fragment agree under the key comparison.
std::size_t common_prefix(std::string_view key, std::string_view fragment);
// The links from the top level down to the node whose path is the key; true
// when that node exists and holds entries.
bool find_path(std::string_view key, std::vector<std::unique_ptr<index_node>*>* path);
index_node* find_node(std::string_view key);
void prune(const std::vector<std::unique_ptr<index_node>*>& path);
bool walk_subtree(index_node* node, const std::function<bool(address_entry&)>& visit);

// Case-insensitive comparison of ASCII letters, unsigned bytes.
int fold_compare(std::string_view a, std::string_view b);

}  // namespace addrbook_detail
