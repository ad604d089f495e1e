// Readers of what the gateway writes for its web pages: the listings in the
// response file, the trigger store files, and the statistics files. Pure:
// they take the file's content.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace web {

struct Entry {
  std::string name, number, description;
};

// Entry records ("<count>^|^name^|^number^|^description^|^", no line break)
// and the closing record ("<count>^|^MAX_ELEMENTS=<n>"). false when the
// content does not have that form.
bool parse_entry_listing(const std::string& content, std::vector<Entry>* entries, long* total);

// Group-name lines, then "MAX_ELEMENTS=<n>".
bool parse_group_listing(const std::string& content, std::vector<std::string>* groups, long* total);

// Records of the trigger store files: a decimal length, then that many bytes
// of "^|^" and fields each followed by "^|^". Reading stops at the end, or at
// a length that is 0 or cannot be read.
std::vector<std::vector<std::string>> parse_trigger_records(const std::string& content);
// Items of a list field, each followed by "]|["; "[null]" items are dropped.
std::vector<std::string> split_list(const std::string& field);

// key=value lines (the modem statistics file).
std::map<std::string, std::string> parse_key_values(const std::string& content);
// Whitespace-separated decimal numbers (the job statistics file).
std::vector<long> parse_numbers(const std::string& content);

}  // namespace web
