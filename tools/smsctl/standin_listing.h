// What inbox and outbox share: their records exist only in a sandbox, and
// "--last N" keeps the newest.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/smsctl/json.h"
#include "tools/smsctl/records.h"
#include "tools/smsctl/subcommand.h"

namespace smsctl {

// -1 when the records can be listed, else the exit status after saying why not.
int check_standin_listing(const Invocation& call, const char* what, size_t* last);

// How one kind of record is read and shown.
template <typename Record>
struct Listing {
  const char* what;     // "inbox"
  const char* standin;  // "inbox-writer"
  const char* none;     // printed when there is no record
  bool (*parse)(const std::string& line, Record* out);
  std::string (*json)(const Record& r);
  void (*print)(const Record& r);
};

// The records of the stand-in, oldest first (the newest N with --last N), as
// text or as one JSON array.
template <typename Record>
int list_standin_records(const Invocation& call, const Listing<Record>& listing) {
  size_t last = 0;
  int refused = check_standin_listing(call, listing.what, &last);
  if (refused >= 0) return refused;
  std::vector<Record> records;
  for (const std::string& line : standin_lines(listing.standin)) {
    Record r;
    if (listing.parse(line, &r)) records.push_back(r);
  }
  if (last > 0 && records.size() > last) records.erase(records.begin(), records.end() - static_cast<long>(last));
  if (call.context.json) {
    std::vector<std::string> items;
    for (const Record& r : records) items.push_back(listing.json(r));
    std::printf("%s\n", json_array(items).c_str());
    return 0;
  }
  if (records.empty()) std::printf("%s\n", listing.none);
  for (const Record& r : records) listing.print(r);
  return 0;
}

}  // namespace smsctl
