// The send request's text form: recipients, the encoding chosen for the text,
// and what is refused before anything is written.
#include <gtest/gtest.h>

#include "tools/web/send_request.h"

namespace {

// Builds a request with the given text and one valid number and leaves the other fields at their
// defaults, so a test changes just the field it is about.
web::SendRequest request(const std::string& text) {
  web::SendRequest r;
  r.text_utf8 = text;
  r.numbers = {"+4917012345"};
  return r;
}

TEST(SendRequest, TextFormWithEveryKindOfRecipient) {
  web::SendRequest r = request("Hi; \"you\"");
  r.numbers = {"5551234", "+4917012345"};
  r.contacts = {{"555", "O'Brien"}};
  r.groups = {"Friends"};
  std::string error;
  int encoding = -1;
  // The number before each list is its length in bytes, counting the ^|^ that closes an entry:
  // 7+3+11+3 = 24 for the two numbers, 3+3+7+3 = 16 for the contact. The (9) is the length of the
  // text, and the last list has no closing parenthesis.
  EXPECT_EQ(web::build_job_query(r, web::SevenBit::gsm, &error, &encoding),
            "admin)|(0)|(9)|(Hi; \"you\")|(NUMBER:24:5551234^|^+4917012345^|^)|(NAME:16:555^|^O'Brien^|^)|("
            "GROUP:10:Friends^|^");
  EXPECT_EQ(encoding, 0);
  // The three lists are still filled here, so the expected string shows that everyone replaces the
  // numbers and empties the other two.
  r.everyone = true;
  EXPECT_EQ(web::build_job_query(r, web::SevenBit::gsm, &error, &encoding),
            "admin)|(0)|(9)|(Hi; \"you\")|(NUMBER:7:__ALL__)|(NAME:0:)|(GROUP:0:");
}

TEST(SendRequest, TextsThatTheSevenBitCodeCannotHoldGoAsUcs2) {
  struct Case {
    std::string text;
    web::SevenBit code;
    int encoding;
    std::string sent;
  } cases[] = {
      {"[x]", web::SevenBit::gsm, 0, "[x]"},                     // extension characters are 7-bit
      {"\xC3\xA9t\xC3\xA9", web::SevenBit::gsm, 0, "\xE9t\xE9"},  // é is in the GSM alphabet
      {"\xC3\xA9", web::SevenBit::pccp437, 2, "00e9"},            // but not in the plain 7-bit code
      {"`", web::SevenBit::gsm, 2, "0060"},                       // the GSM alphabet has no backquote
      {"\xE2\x82\xAC", web::SevenBit::gsm, 2, "20ac"},            // nor a Latin-1 euro
  };
  for (const Case& c : cases) {
    std::string error;
    int encoding = -1;
    std::string q = web::build_job_query(request(c.text), c.code, &error, &encoding);
    EXPECT_EQ(encoding, c.encoding) << c.text;
    // The length must be that of the form sent, not of the input: é is two bytes in UTF-8 but
    // gives 4 for "00e9".
    EXPECT_NE(q.find(")|(" + std::to_string(c.sent.size()) + ")|(" + c.sent + ")|("), std::string::npos) << q;
  }
}

TEST(SendRequest, RefusedRequests) {
  struct Case {
    web::SendRequest r;
    std::string error;
  };
  web::SendRequest none = request("Hi");
  none.numbers.clear();
  web::SendRequest bad_group = request("Hi");
  bad_group.groups = {"a^|^b"};
  web::SendRequest bad_contact = request("Hi");
  bad_contact.contacts = {{"0", "a)|(b"}};
  const Case cases[] = {
      {request(""), "the message is empty"},
      {request("a)|(b"), "the message cannot contain \")|(\""},
      {none, "choose at least one recipient"},
      {bad_group, "a group name cannot contain \"^|^\""},
      {bad_contact, "a contact name cannot contain \")|(\""},
      {request(std::string(5300, 'x')), "the message and its recipients are too long for one request"},
  };
  for (const Case& c : cases) {
    std::string error;
    int encoding;
    EXPECT_EQ(web::build_job_query(c.r, web::SevenBit::gsm, &error, &encoding), "");
    // Only the beginning is compared, so a message may go on after the expected words.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error);
  }
}

TEST(SendRequest, TypedNumbers) {
  std::string error;
  EXPECT_EQ(web::split_numbers(" +4917012345, 555;666\n777 ", &error),
            (std::vector<std::string>{"+4917012345", "555", "666", "777"}));
  EXPECT_EQ(error, "");
  // __ALL__ is the marker the query carries for everyone, so it must not pass as a typed number.
  for (const char* bad : {"555-1234", "+", "12+3", "__ALL__"}) {
    // Cleared so that a message left by the previous case cannot satisfy the check below.
    error.clear();
    EXPECT_TRUE(web::split_numbers(bad, &error).empty());
    EXPECT_NE(error.find("is not a phone number"), std::string::npos) << bad;
  }
}

}  // namespace
