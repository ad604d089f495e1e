// What inbox and outbox share: their records exist only in a sandbox, and
// "--last N" keeps the newest.
#pragma once

#include <string>
#include <vector>

#include "tools/smsctl/subcommand.h"

namespace smsctl {

// -1 when the records can be listed, else the exit status after saying why not.
int check_standin_listing(const Invocation& call, const char* what, size_t* last);

template <typename T>
void keep_last(std::vector<T>* items, size_t last) {
  if (last > 0 && items->size() > last) items->erase(items->begin(), items->end() - static_cast<long>(last));
}

}  // namespace smsctl
