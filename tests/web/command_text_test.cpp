// Browser input becomes command fields only when the command language can
// carry it whole; everything else is refused with a message naming the field.
#include <gtest/gtest.h>

#include "tools/web/command_text.h"

namespace {

// Checks how browser values are turned into the text of a command. field_problem judges a single
// value and returns a message, or an empty string when the value can be carried. Command starts
// from a fixed prefix and appends checked values through chained calls; at the first refusal it
// keeps that message and stops adding. A caller therefore builds the whole chain, asks ok once,
// and then uses either text or error.
struct FieldCase {
  std::string value;
  web::Lines lines;
  std::string problem;  // expected start of the message, "" when accepted
};

TEST(CommandText, FieldsThatTheLanguageCannotCarryAreRefused) {
  // A value ending in "^|" is refused because its separator follows directly: "ends^|^|^" would be
  // cut after "ends". "ends^" gives "ends^^|^", where the first full separator still stands in the
  // right place. The NUL case needs an explicit size of 8, or the string would stop at "nul".
  const FieldCase cases[] = {
      {"O'Brien \"Jr\"; Ltd.", web::Lines::single, ""},  // quotes and semicolons are data
      {"a^|^b", web::Lines::single, "The name cannot contain \"^|^\""},
      {"ends^|", web::Lines::single, "The name cannot end with \"^|\""},
      {"ends^", web::Lines::single, ""},
      {"|^starts", web::Lines::single, ""},
      {"two\nlines", web::Lines::single, "The name cannot contain a line break"},
      {"two\r\nlines", web::Lines::allowed, ""},
      {std::string("nul\0byte", 8), web::Lines::allowed, "The name cannot contain control characters"},
      {"bell\x07", web::Lines::single, "The name cannot contain control characters"},
      {std::string(49, 'x'), web::Lines::single, ""},
      {std::string(50, 'x'), web::Lines::single, "The name is longer than 49 characters (50)"},
  };
  for (const FieldCase& c : cases) {
    EXPECT_EQ(web::field_problem(c.value, "The name", 49, c.lines), c.problem) << c.value;
  }
}

TEST(CommandText, BuildsFieldsAndListsEachFollowedByItsSeparator) {
  web::Command add("add-sms phone_book ");
  add.required("Ann \"A\"; B", "The name", 49).required("+4917012345", "The number", 49).field("", "d", 199);
  // An empty optional field still writes its separator, hence the "^|^^|^" below; without it
  // "Friends" would move into the place before.
  add.field("Friends", "A group", 49);
  ASSERT_TRUE(add.ok());
  EXPECT_EQ(add.text(), "add-sms phone_book Ann \"A\"; B^|^+4917012345^|^^|^Friends^|^");

  web::Command record("add-sms trigger preconf_sms ");
  // raw takes text that already holds its separator, which field would refuse. An empty list is
  // written as "[null]]|[" so that its place is not blank.
  record.raw("enc=0^|^").field("Hi", "t", 100).list({}, "g", 49, true);
  EXPECT_EQ(record.text(), "add-sms trigger preconf_sms enc=0^|^Hi^|^[null]]|[^|^");
}

TEST(CommandText, TheFirstRefusalIsKeptAndNothingMoreIsAdded) {
  web::Command c("add-sms groups ");
  // The second value is bad as well, but its message must not replace the first.
  c.required("", "The group name", 49).field("a^|^b", "x", 49);
  EXPECT_FALSE(c.ok());
  EXPECT_EQ(c.error(), "The group name is required");
  EXPECT_EQ(c.text(), "add-sms groups ");

  web::Command list("add-sms trigger sms ");
  list.list({"ok", "bad]|[item"}, "A group name", 49, false);
  EXPECT_EQ(list.error(), "A group name cannot contain \"]|[\"");
}

}  // namespace
