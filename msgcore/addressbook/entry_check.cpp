// What the address book's files can carry. A record is its fields, each
// followed by "^|^", with no escaping; the reader takes the first "^|^" it
// finds as the end of a field. So a field must not hold "^|^" and must not end
// in "^|" (its last two characters and the separator's first would read as a
// separator one place early and shift every later field). Name and number
// sit on the record's first line; only the description may break lines. The
// reader keeps at most 51 characters of a name or number and 200 of a
// description.
#include <cstring>

#include "msgcore/addressbook/addressbook.h"
#include "msgcore/addressbook/groups.h"

namespace {

constexpr std::string_view kSeparator = "^|^";

bool frames_badly(std::string_view field) {
  return field.find(kSeparator) != std::string_view::npos ||
         (field.size() >= 2 && field.substr(field.size() - 2) == "^|");
}

bool breaks_line(std::string_view field) { return field.find('\n') != std::string_view::npos; }

}  // namespace

const char* addrbook_check_fields(std::string_view name, std::string_view number,
                                  std::string_view description) {
  if (name.size() > kNameMax) return "ERROR:Name is longer than 51 characters";
  if (number.size() > kNumberMax) return "ERROR:Number is longer than 51 characters";
  if (description.size() > kDescriptionMax) return "ERROR:Description is longer than 200 characters";
  if (frames_badly(name)) return "ERROR:Name may not contain ^|^ or end with ^|";
  if (frames_badly(number)) return "ERROR:Number may not contain ^|^ or end with ^|";
  if (frames_badly(description)) return "ERROR:Description may not contain ^|^ or end with ^|";
  if (breaks_line(name)) return "ERROR:Name may not contain a line break";
  if (breaks_line(number)) return "ERROR:Number may not contain a line break";
  return nullptr;
}

const char* group_check_name(std::string_view name) {
  if (name.size() > kGroupNameMax) return "ERROR:Group name is longer than 51 characters";
  if (breaks_line(name)) return "ERROR:Group name may not contain a line break";
  return nullptr;
}
