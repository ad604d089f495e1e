/*
 * Sorts a sub-command's words into options and plain arguments and tests values typed by a person.
 * parse_args walks the words once, looks up each option by its exact name and files the value
 * under that name, where get and all find it later. The check functions share one convention: an
 * empty result means the value is usable, and other text is the reason to show. They return no
 * converted number, so a caller converts the text itself afterwards.
 */
#include "tools/smsctl/args.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace smsctl {
namespace {

const OptionSpec* find_spec(const std::vector<OptionSpec>& specs, const std::string& name) {
  for (const OptionSpec& s : specs)
    if (name == s.name) return &s;
  return nullptr;
}

}  // namespace

std::string ParsedArgs::get(const std::string& name, const std::string& fallback) const {
  auto it = options.find(name);
  // An empty value, as from --user=, is returned as it stands; fallback serves only when the
  // option was not given.
  return it == options.end() || it->second.empty() ? fallback : it->second.back();
}

const std::vector<std::string>& ParsedArgs::all(const std::string& name) const {
  // The result is a reference, so an absent option needs an empty list that outlives the call.
  static const std::vector<std::string> none;
  auto it = options.find(name);
  return it == options.end() ? none : it->second;
}

bool parse_args(const std::vector<std::string>& words, const std::vector<OptionSpec>& specs, bool options_first,
                ParsedArgs* out, std::string* error) {
  bool options = true;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // A lone "-" counts as an ordinary argument, while "-5" is looked up as an option unless it
    // follows "--".
    if (!options || w.size() < 2 || w[0] != '-') {
      out->positional.push_back(w);
      // From here on even a later "--" or "--json" is kept as an argument, since the test above
      // comes first.
      if (options_first) options = false;
      continue;
    }
    if (w == "--") {
      options = false;
      out->after_double_dash = true;
      out->positional_before_dash = out->positional.size();
      continue;
    }
    size_t eq = w.find('=');
    // Only the first '=' splits: "--user=a=b" gives "--user" and "a=b". Without one, eq is npos
    // and the whole word is the name.
    std::string name = w.substr(0, eq);
    const OptionSpec* option = find_spec(specs, name);
    if (option == nullptr) {
      *error = "unknown option '" + name + "'";
      return false;
    }
    if (option->value_name == nullptr) {
      if (eq != std::string::npos) {
        *error = "option '" + name + "' takes no value";
        return false;
      }
      // The empty entry makes has() true for a flag.
      out->options[name].push_back("");
    } else if (eq != std::string::npos) {
      out->options[name].push_back(w.substr(eq + 1));
    } else if (i + 1 < words.size()) {
      // The next word is taken whatever it looks like, so "--user --json" sets the user to
      // "--json".
      out->options[name].push_back(words[++i]);
    } else {
      *error = "option '" + name + "' needs a value " + option->value_name;
      return false;
    }
  }
  if (!out->after_double_dash) out->positional_before_dash = out->positional.size();
  return true;
}

std::string join(const std::vector<std::string>& words, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) out += (i ? separator : "") + words[i];
  return out;
}

std::string check_phone_number(const std::string& text) {
  const std::string shown = "'" + text + "' is not a phone number";
  if (text.empty()) return "an empty phone number";
  if (text.size() > 50) return shown + " (more than 50 characters)";
  bool digit = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (!(c == '+' && i == 0) && c != '-' && c != '.' && c != '(' && c != ')' && c != ' ') {
      return shown + " (digits, a leading '+' and - . ( ) only)";
    }
  }
  // Catches texts such as "+" or "()", which pass the character test.
  return digit ? "" : shown + " (no digit)";
}

std::string check_whole_number(const std::string& text, unsigned long long min, unsigned long long max) {
  const std::string range = std::to_string(min) + " to " + std::to_string(max);
  // strtoull would accept leading blanks and a sign, so the digits are tested first.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return "'" + text + "' is not a whole number (" + range + ")";
  // strtoull sets errno only on failure; an older ERANGE would otherwise refuse a good number.
  errno = 0;
  unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  if (errno == ERANGE || v < min || v > max) return "'" + text + "' is out of range (" + range + ")";
  return "";
}

std::string check_priority(const std::string& text) {
  if (text == "1" || text == "2" || text == "3") return "";
  return "priority '" + text + "' is not 1, 2 or 3 (3 is served first)";
}

std::string check_seconds(const std::string& text, double max_seconds) {
  char* end = nullptr;
  errno = 0;
  double v = text.empty() ? 0 : std::strtod(text.c_str(), &end);
  // The empty test must come first, because end is still null then. "1.5s" fails at the 's', and
  // "nan" needs isfinite, since both range comparisons below are false for it.
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v))
    return "'" + text + "' is not a number of seconds";
  if (v <= 0 || v > max_seconds)
    return "'" + text + "' seconds is out of range (above 0, at most " + std::to_string(static_cast<long>(max_seconds)) +
           ")";
  return "";
}

}  // namespace smsctl
