/*
 * Keeps pool handles that can be sorted by their entries' recipient numbers. While sorted_ is
 * false, insert appends and erase fills the gap with the last link; put_in_order sorts once, and
 * from then on both find their place by bisection until clear.
 */
#include "msgcore/addressbook/number_order.h"

#include <algorithm>

#include "msgcore/addressbook/addressbook.h"
#include "msgcore/addressbook/recipient_set.h"

namespace {

std::string_view number_of(std::uint32_t handle) {
  return recipient_number(entry_number(*static_cast<const address_entry*>(book_pool::object_at(handle))));
}

bool before(std::uint32_t a, std::uint32_t b) { return recipient_order()(number_of(a), number_of(b)); }

}  // namespace

void number_order::reserve(std::size_t links) {
  // At least doubles, so that growing link by link rarely reallocates: 101 links at capacity 100
  // reserve 200.
  if (links > links_.capacity()) links_.reserve(std::max(links, 2 * links_.capacity()));
}

void number_order::insert(address_entry* entry) {
  const std::uint32_t handle = book_pool::handle_of(entry);
  if (sorted_)
    links_.insert(std::upper_bound(links_.begin(), links_.end(), handle, before), handle);
  else
    links_.push_back(handle);
}

void number_order::erase(const address_entry* entry) {
  const std::uint32_t handle = book_pool::handle_of(entry);
  if (!sorted_) {
    auto it = std::find(links_.begin(), links_.end(), handle);
    if (it == links_.end()) return;
    *it = links_.back();
    links_.pop_back();
    return;
  }
  // Bisection reads the entry's number, so the entry must still be intact here; among equal
  // numbers the handle picks the right link.
  auto range = std::equal_range(links_.begin(), links_.end(), handle, before);
  auto it = std::find(range.first, range.second, handle);
  if (it != range.second) links_.erase(it);
}

void number_order::clear() {
  std::vector<std::uint32_t>().swap(links_);
  sorted_ = false;
}

void number_order::put_in_order() {
  if (!sorted_) {
    std::sort(links_.begin(), links_.end(), before);
    sorted_ = true;
  }
}
