// Reading the text of a trigger message: the trigger name (its first word,
// ended by ":" or ";"), the parts after it, and the UCS2 form in which a
// message coded 2 carries its text (four hexadecimal digits per character).
// Pure.
#pragma once

#include <string>
#include <string_view>

// UCS2 text: groups of four hexadecimal digits stay as they are, except that
// "003a"/"003A" become ":" and "003b"/"003B" become ";" (so that the
// separators can be found).
std::string rewrite_ucs2_separators(std::string_view hex);
// UCS2 text to characters: every group of four hexadecimal digits becomes
// one character, the low 8 bits of its code; at most 280 characters. Groups
// that are not hexadecimal, and code 0, give nothing.
std::string ucs2_to_text(std::string_view hex);

bool is_trigger_separator(char c);

// The trigger name and what follows it.
struct TriggerWords {
  std::string name;  // up to the first ":" or ";" (separators at the start skipped)
  std::string rest;  // from that separator to the end of the line; "" when none
};
TriggerWords split_trigger_words(std::string_view text);

// The parts of the rest: each part ends at the next ":" or ";", the last one
// runs to the end of the rest.
class TriggerParts {
 public:
  explicit TriggerParts(std::string_view rest) : rest_(rest) {}
  // Everything after the separator that comes next ("" when nothing is left).
  std::string_view rest_of_line() const;
  // The next part; false when nothing is left.
  bool next(std::string* part);
  // True when nothing but the separator ahead is left.
  bool done() const { return rest_.size() <= 1; }

 private:
  std::string_view rest_;  // begins with a separator, or is empty
};
