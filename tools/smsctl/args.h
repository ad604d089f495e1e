// Reading a sub-command's arguments: options in the usual forms ("--user U",
// "--user=U", flags), "--" before arguments that begin with "-", and the checks
// of the values a person types (phone numbers, priorities, seconds).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace smsctl {

struct OptionSpec {
  const char* name;        // "--user"
  const char* value_name;  // "USER"; nullptr for a flag
};

struct ParsedArgs {
  std::map<std::string, std::vector<std::string>> options;  // every value given, in order
  std::vector<std::string> positional;
  bool has(const std::string& name) const { return options.count(name) != 0; }
  // The last value given, or fallback.
  std::string get(const std::string& name, const std::string& fallback = "") const;
  const std::vector<std::string>& all(const std::string& name) const;
  bool after_double_dash = false;    // a "--" was given
  size_t positional_before_dash = 0;  // arguments before the "--"
};

// Parses words against the options; false with *error naming the wrong word
// ("unknown option '--bogus'", "option '--user' needs a value USER").
// options_first: options are read only before the first other argument.
bool parse_args(const std::vector<std::string>& words, const std::vector<OptionSpec>& specs, bool options_first,
                ParsedArgs* out, std::string* error);

// The words joined by the separator ("a b c").
std::string join(const std::vector<std::string>& words, const std::string& separator = " ");

// Checks of typed values: "" when usable, else why not.
std::string check_phone_number(const std::string& text);  // "+", digits and - . ( ) blanks, at most 50
std::string check_priority(const std::string& text);      // 1, 2 or 3
std::string check_seconds(const std::string& text, double max_seconds);  // a number above 0
std::string check_whole_number(const std::string& text, unsigned long long min, unsigned long long max);

}  // namespace smsctl
