// Positions of index order: a table of the entries, rebuilt once after the
// entries have changed, so that a listing page does not walk the whole tree.
#include <new>
#include <vector>

#include "msgcore/addressbook/addressbook.h"

namespace {

std::vector<address_entry*> g_positions;
unsigned long g_positions_generation = 0;
bool g_positions_valid = false;

bool rebuild_positions() {
  try {
    g_positions.clear();
    g_positions.reserve(static_cast<std::size_t>(g_addrbook.entry_count));
    addrbook_for_each([](address_entry& e) {
      g_positions.push_back(&e);
      return true;
    });
  } catch (const std::bad_alloc&) {
    g_positions_valid = false;
    return false;
  }
  g_positions_generation = g_addrbook.generation;
  g_positions_valid = true;
  return true;
}

// Without memory for the table: the walk to the position.
address_entry* walk_to(int position) {
  address_entry* found = nullptr;
  int at = 0;
  addrbook_for_each([&](address_entry& e) {
    if (++at < position) return true;
    found = &e;
    return false;
  });
  return found;
}

}  // namespace

address_entry* addrbook_entry_at(int position) {
  if (position < 1 || position > g_addrbook.entry_count) return nullptr;
  if ((!g_positions_valid || g_positions_generation != g_addrbook.generation) && !rebuild_positions())
    return walk_to(position);
  if (static_cast<std::size_t>(position) > g_positions.size()) return nullptr;
  return g_positions[static_cast<std::size_t>(position) - 1];
}
