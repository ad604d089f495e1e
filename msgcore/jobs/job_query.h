// A send request in its two forms. Pure: bytes in, values out.
//
// Text form (`Job_Query`), written by the web interface and the API and kept
// in the job database, seven fields separated by ")|(":
//   user )|( encoding )|( text length )|( text )|( NUMBER:<n>:<list> )|(
//   NAME:<n>:<list> )|( GROUP:<n>:<list>
// A list is items each followed by "^|^", or exactly "__ALL__" / "__GALL__".
// NAME: items come in pairs: a number (or "0" to look the name up), a name.
//
// Packed form (the request file that the job is built from), integers 32-bit
// in host byte order: user (50 bytes, NUL-padded), encoding, text length L,
// L bytes of text, then "NUMBER:", "NAME:", "GROUP:" sections in this order,
// each the label, the list length and the list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t kUserNameField = 50;
constexpr size_t kMaxUserName = 49;
constexpr size_t kJobQueryMax = 5300;  // bytes of the text form that are read

struct JobSection {
  bool present = false;
  std::string list;
  // The items of the list, each of which was followed by "^|^".
  std::vector<std::string> items() const;
  bool is(const char* whole_list) const { return present && list == whole_list; }
};

struct JobQuery {
  std::string user;
  int32_t encoding = 0;
  int32_t length = 0;
  std::string text;  // exactly `length` bytes (cut, or padded with zero bytes)
  JobSection number, name, group;
};

constexpr const char* kNumberLabel = "NUMBER:";
constexpr const char* kNameLabel = "NAME:";
constexpr const char* kGroupLabel = "GROUP:";
constexpr const char* kEveryContact = "__ALL__";
constexpr const char* kEveryGroupMember = "__GALL__";

// Reads the text form. A request that cannot be taken whole is refused: false,
// with the reason (fewer than four fields, more than seven, a user name over
// 49 characters, a negative text length or one beyond the request, a label
// without the ":" after its length, a list whose length differs from the
// given one, a NAME: list with an odd number of items).
bool parse_job_query(std::string_view text, JobQuery* query, std::string* reason);

// The packed form of a request.
std::string pack_job_query(const JobQuery& query);
// Reads the packed form: false when it is shorter than its fixed part or its
// text. Sections are taken in their order; a missing one is skipped.
bool unpack_job_query(std::string_view bytes, JobQuery* query);
