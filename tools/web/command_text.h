// Builds command texts for the gateway's command language from browser input,
// so that input always stays data. The language has no escaping: a field
// ends at the first "^|^", so a field cannot hold "^|^" and cannot end with
// "^|" (the "^" of the separator would complete it early); list items inside
// a field end at "]|[". Fields are copied into fixed buffers (49 characters
// for names, numbers and group names, 199 for descriptions), and a command
// ends at a NUL byte. Whatever cannot be carried is refused with a message
// that names the field, never changed or cut.
#pragma once

#include <string>
#include <vector>

namespace web {

constexpr size_t kNameMax = 49;
constexpr size_t kDescriptionMax = 199;

enum class Lines { single, allowed };  // may the field hold line breaks (and tabs)?

class Command {
 public:
  // head: the verb, the object and any sub-object, each followed by a space
  // ("add-sms phone_book ").
  explicit Command(std::string head) : text_(std::move(head)) {}

  // One data field followed by "^|^". what: the field's name in messages.
  Command& field(const std::string& value, const std::string& what, size_t max_len, Lines lines = Lines::single);
  // A required field: an empty value is refused.
  Command& required(const std::string& value, const std::string& what, size_t max_len);
  // A field holding a list: every item followed by "]|["; an empty list is
  // written "[null]]|[" when null_when_empty.
  Command& list(const std::vector<std::string>& items, const std::string& what, size_t item_max,
                bool null_when_empty);
  // Text appended as it stands (numbers and fixed words built here).
  Command& raw(const std::string& text);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& text() const { return text_; }

 private:
  bool refuse(const std::string& why);
  std::string text_;
  std::string error_;
};

// Why the value cannot be a field ("" when it can): separator, control
// characters, length. Used by Command and by the send request's lists.
std::string field_problem(const std::string& value, const std::string& what, size_t max_len, Lines lines,
                          const std::string& separator = "^|^");

}  // namespace web
