#include "msgcore/addressbook/number_order.h"

#include <algorithm>

#include "msgcore/addressbook/addressbook.h"
#include "msgcore/addressbook/recipient_set.h"

namespace {

bool before(const address_entry* a, const address_entry* b) {
  return recipient_order()(recipient_number(entry_number(*a)), recipient_number(entry_number(*b)));
}

}  // namespace

void number_order::reserve(std::size_t links) {
  if (links > links_.capacity()) links_.reserve(std::max(links, 2 * links_.capacity()));
}

void number_order::insert(address_entry* entry) {
  if (sorted_)
    links_.insert(std::upper_bound(links_.begin(), links_.end(), entry, before), entry);
  else
    links_.push_back(entry);
}

void number_order::erase(const address_entry* entry) {
  if (!sorted_) {
    auto it = std::find(links_.begin(), links_.end(), entry);
    if (it == links_.end()) return;
    *it = links_.back();
    links_.pop_back();
    return;
  }
  auto range = std::equal_range(links_.begin(), links_.end(), entry, before);
  auto it = std::find(range.first, range.second, entry);
  if (it != range.second) links_.erase(it);
}

void number_order::clear() {
  std::vector<address_entry*>().swap(links_);
  sorted_ = false;
}

const std::vector<address_entry*>& number_order::entries() {
  if (!sorted_) {
    std::sort(links_.begin(), links_.end(), before);
    sorted_ = true;
  }
  return links_;
}
