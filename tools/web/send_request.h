// The send request of the web interface: the text form that msgcore reads
// from the request file named in "send-sms <path>":
//   user)|(encoding)|(length)|(text)|(NUMBER:n:list)|(NAME:n:list)|(GROUP:n:list
// with every list item followed by "^|^". The text is written in the 7-bit
// code when every character has an exact place in it, else as UCS2
// hexadecimal text (encoding 2).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace web {

struct SendRequest {
  std::string user = "admin";
  std::string text_utf8;
  std::vector<std::string> numbers;   // typed phone numbers
  // Contacts: their number ("0": the server looks the name up) and their name (Latin-1).
  std::vector<std::pair<std::string, std::string>> contacts;
  std::vector<std::string> groups;    // group names (Latin-1)
  bool everyone = false;
  int priority = 2;
};

enum class SevenBit { gsm, pccp437 };  // the `sevenbit-charset` setting: "3gpp" or not

// True when the character (a Unicode code point) is sent unchanged in the 7-bit code.
bool fits_seven_bit(unsigned code_point, SevenBit code);

// The text form, or "" with *error set.
std::string build_job_query(const SendRequest& r, SevenBit code, std::string* error, int* encoding);

// Typed numbers, separated by commas, semicolons, blanks or line breaks; each
// a phone number of digits with an optional leading "+". "" with *error set
// on the first that is not.
std::vector<std::string> split_numbers(const std::string& typed, std::string* error);

constexpr size_t kRequestMax = 5300;  // what the server reads of a request file

}  // namespace web
