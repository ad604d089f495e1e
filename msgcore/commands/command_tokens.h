// Cutting a command into its tokens. The verb, the object and sub-objects end
// with a space; data fields end with "^|^", the last one included. There is
// no escaping: no token can hold its own separator.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

constexpr std::string_view kWordSeparator = " ";
constexpr std::string_view kFieldSeparator = "^|^";

// Widths of the tokens a command may carry into the address book.
constexpr std::size_t kNameWidth = 49;         // names, numbers, group names
constexpr std::size_t kDescriptionWidth = 199;

// The text before the first separator: found, *text moves past the separator;
// not found, nothing and *text stays as it was.
std::optional<std::string_view> next_token(std::string_view* text, std::string_view separator);

// The tokens of one command, taken from the front.
class CommandFields {
 public:
  explicit CommandFields(std::string_view text) : rest_(text) {}
  std::optional<std::string_view> word() { return next_token(&rest_, kWordSeparator); }
  std::optional<std::string_view> field() { return next_token(&rest_, kFieldSeparator); }
  // The next n fields into out[0..n-1]; false when fewer follow.
  bool fields(std::string_view* out, std::size_t n);
  // What has not been taken yet.
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// A number as a decimal reader takes it: leading blanks, a sign, the digits
// up to the first other character; 0 without digits; clamped to int.
int command_number(std::string_view text);
// True when the text is one or more decimal digits and nothing else.
bool is_decimal(std::string_view text);
