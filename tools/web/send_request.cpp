/*
 * Turns a send request into the one-line-of-sections text that the server reads, and typed text
 * into phone numbers. build_job_query first settles the encoding, since the length field and text
 * depend on it, then joins the recipients into lists and checks the total size last. Errors travel
 * through a shared string in which the first problem found stays, and a caller gets an empty
 * result whenever it is set.
 */
#include "tools/web/send_request.h"

#include <cctype>

#include "tools/web/charset.h"
#include "tools/web/command_text.h"

namespace web {
namespace {

constexpr size_t kNumberMax = 50;

// Latin-1 characters that the GSM default alphabet holds (directly or as an
// extension pair) besides printable ASCII; "`" is not among them.
bool gsm_latin1(unsigned c) {
  static const unsigned char kExtra[] = {0xA1, 0xA3, 0xA4, 0xA5, 0xA7, 0xBF, 0xC4, 0xC5, 0xC6, 0xC7, 0xC9, 0xD1,
                                         0xD6, 0xD8, 0xDC, 0xDF, 0xE0, 0xE4, 0xE5, 0xE6, 0xE8, 0xE9, 0xEC, 0xF1,
                                         0xF2, 0xF6, 0xF8, 0xF9, 0xFC};
  for (unsigned char e : kExtra)
    if (c == e) return true;
  return false;
}

// The count is the byte length of the list, not its number of items: one number "123" gives
// "NUMBER:6:123^|^", and an empty list gives "NUMBER:0:".
std::string list_section(const char* label, const std::string& list) {
  return std::string(label) + std::to_string(list.size()) + ":" + list;
}

// Items each followed by "^|^", or "" with *error set.
std::string join_items(const std::vector<std::string>& items, const std::string& what, size_t max,
                       std::string* error) {
  std::string list;
  for (const std::string& item : items) {
    std::string problem = field_problem(item, what, max, Lines::single);
    // Items are also tested against ")|(" because that string divides the sections of the request;
    // inside a name it would shift everything after it.
    if (problem.empty()) problem = field_problem(item, what, max, Lines::single, ")|(");
    if (!problem.empty()) {
      if (error->empty()) *error = problem;
      return "";
    }
    list += item + "^|^";
  }
  return list;
}

}  // namespace

bool fits_seven_bit(unsigned c, SevenBit code) {
  bool plain = (c >= 0x20 && c <= 0x7E) || c == '\n' || c == '\r';
  if (code == SevenBit::pccp437) return plain;
  return (plain && c != '`') || gsm_latin1(c);
}

// *error must be empty on entry: it is not cleared here, and leftover text would empty the result.
std::vector<std::string> split_numbers(const std::string& typed, std::string* error) {
  std::vector<std::string> numbers;
  std::string current;
  auto finish = [&]() {
    // Adjacent separators, as in "12, 34", leave nothing between them and add no number.
    if (current.empty()) return;
    bool ok = current.size() <= kNumberMax;
    for (size_t i = 0; i < current.size() && ok; ++i)
      ok = std::isdigit(static_cast<unsigned char>(current[i])) || (i == 0 && current[i] == '+' && current.size() > 1);
    if (!ok && error->empty()) *error = "\"" + current + "\" is not a phone number (digits, with an optional leading +)";
    numbers.push_back(current);
    current.clear();
  };
  for (char c : typed) {
    if (c == ',' || c == ';' || std::isspace(static_cast<unsigned char>(c))) finish();
    else current.push_back(c);
  }
  finish();
  if (!error->empty()) numbers.clear();
  return numbers;
}

std::string build_job_query(const SendRequest& r, SevenBit code, std::string* error, int* encoding) {
  error->clear();
  std::string latin1, text;
  bool seven = utf8_to_latin1(r.text_utf8, &latin1);
  // One character outside the 7-bit code moves the whole message to UCS2, as does text that
  // Latin-1 cannot hold.
  for (size_t i = 0; seven && i < latin1.size(); ++i) seven = fits_seven_bit(static_cast<unsigned char>(latin1[i]), code);
  if (seven) {
    text = latin1;
    *encoding = 0;
  } else if (utf8_to_ucs2_hex(r.text_utf8, &text)) {
    *encoding = 2;
  } else {
    *error = "the message is not valid UTF-8 text";
    return "";
  }
  if (text.empty()) *error = "the message is empty";
  else if (text.find(")|(") != std::string::npos) *error = "the message cannot contain \")|(\"";
  if (!r.everyone && r.numbers.empty() && r.contacts.empty() && r.groups.empty() && error->empty())
    *error = "choose at least one recipient";
  std::string numbers = r.everyone ? "__ALL__" : join_items(r.numbers, "a phone number", kNumberMax, error);
  std::string names;
  // Number and name alternate in one list: contact "0", "Bob" adds "0^|^Bob^|^", sent as
  // "NAME:10:0^|^Bob^|^".
  for (const auto& [number, name] : r.contacts) {
    if (r.everyone) break;
    names += join_items({number}, "a contact's number", kNumberMax, error) +
             join_items({name}, "a contact name", kNameMax, error);
  }
  std::string groups = r.everyone ? "" : join_items(r.groups, "a group name", kNameMax, error);
  if (!error->empty()) return "";
  // The length is that of the text as written, so for encoding 2 it counts hexadecimal digits, not
  // characters.
  std::string query = r.user + ")|(" + std::to_string(*encoding) + ")|(" + std::to_string(text.size()) + ")|(" +
                      text + ")|(" + list_section("NUMBER:", numbers) + ")|(" + list_section("NAME:", names) +
                      ")|(" + list_section("GROUP:", groups);
  // Measured on the finished query, because separators and counts use up the limit too; exactly
  // kRequestMax bytes still pass.
  if (query.size() > kRequestMax) {
    *error = "the message and its recipients are too long for one request (" + std::to_string(query.size()) +
             " bytes, at most " + std::to_string(kRequestMax) + ")";
    return "";
  }
  return query;
}

}  // namespace web
