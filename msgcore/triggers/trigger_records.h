// The framing shared by the four trigger configuration files. Pure: bytes in,
// records out, and back.
//
// A file is a sequence of records, each its content length L in decimal
// digits followed directly by L bytes of content. The content is "^|^" and
// then the record's fields, each followed by "^|^". A field that holds a list
// holds items each followed by "]|["; "[null]]|[" is the empty list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

constexpr std::string_view kFieldSeparator = "^|^";
constexpr std::string_view kItemSeparator = "]|[";
constexpr std::string_view kEmptyList = "[null]]|[";

struct TriggerRecord {
  std::string content;              // the L bytes after the length
  std::vector<std::string> fields;  // the fields of the content

  // A record made of these fields (content "^|^" f1 "^|^" f2 "^|^" ...).
  static TriggerRecord of_fields(std::vector<std::string> fields);
  // A record of the given content after its leading "^|^".
  static TriggerRecord of_content_after_separator(std::string_view rest);
  const std::string& field(size_t index) const;  // "" when the record has no such field
};

struct TriggerFile {
  std::vector<TriggerRecord> records;
  // Reading stopped at a record whose length runs past the end of the bytes
  // (a file cut short): that record is not among the records.
  bool torn = false;
};

// Records until the end of the bytes, a length that cannot be read, a length
// of 0, or a torn record. Blanks and line ends before a length are skipped.
TriggerFile parse_trigger_file(std::string_view bytes);
// The bytes of the records, each with its length in front.
std::string format_trigger_file(const std::vector<TriggerRecord>& records);

// The fields of a content after its leading 3 bytes: pieces each followed by
// "^|^" (a trailing piece without one is not a field).
std::vector<std::string> split_fields(std::string_view rest);
// The items of a list field: pieces each followed by "]|[".
std::vector<std::string> split_items(std::string_view list);
// Items each followed by "]|["; no items gives "" (callers that need the
// empty-list form write kEmptyList themselves).
std::string join_items(const std::vector<std::string>& items);

// True when the text can be one field (or one list item) of a record and read
// back the same: it holds no separator and does not end in a separator's
// first two characters ("^|", "]|"), which would run into the one that follows.
bool fits_in_field(std::string_view text);

// Letters compared without regard to case (ASCII), other bytes exactly.
bool equal_ignoring_case(std::string_view a, std::string_view b);
// <0, 0, >0 as strcasecmp over the bytes.
int compare_ignoring_case(std::string_view a, std::string_view b);
// True when text begins with prefix, letters without regard to case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix);
