// Reading smsctl's arguments: the usual option forms, "--", and the checks of
// what a person types.
#include "tools/smsctl/args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using smsctl::OptionSpec;
using smsctl::ParsedArgs;

// Checks how command words are split into options and arguments, and how typed values are judged
// before use. The option table here has one option with a value and one without, and the parser
// tests share it. Parsing reports failure by its result and an error text; the value checks return
// the reason as a string, which is empty when the value is usable. Both are driven by tables whose
// rows sit mainly at the borders between accepted and refused input.
const std::vector<OptionSpec> kSpecs = {{"--group", "GROUP"}, {"--wait", nullptr}};

TEST(SmsctlArgs, OptionsValuesAndArguments) {
  struct Case {
    std::vector<std::string> words;
    // When true, the first argument ends the option reading, so in "get-sms --wait -x" the later
    // words stay arguments for the command.
    bool options_first;
    std::vector<std::string> positional;
    // Repeated options collect their values in order, and "--group=" counts as given with one
    // empty value, which differs from not being given.
    std::vector<std::string> groups;
    bool wait;
    // A lone "-" and "+49" are arguments, but "-5" is taken for an option; after "--" such words
    // pass unchanged.
    const char* error;  // nullptr: parsed
  } cases[] = {
      {{"555", "--group", "staff", "Hi"}, false, {"555", "Hi"}, {"staff"}, false, nullptr},
      {{"--group=staff", "--group", "all", "--wait", "Hi"}, false, {"Hi"}, {"staff", "all"}, true, nullptr},
      {{"--group="}, false, {}, {""}, false, nullptr},
      {{"555", "--", "--wait", "-x"}, false, {"555", "--wait", "-x"}, {}, false, nullptr},
      {{"-", "+49"}, false, {"-", "+49"}, {}, false, nullptr},
      {{"get-sms", "--wait", "-x"}, true, {"get-sms", "--wait", "-x"}, {}, false, nullptr},
      {{"--wait", "get-sms"}, true, {"get-sms"}, {}, true, nullptr},
      {{"555", "--bogus", "Hi"}, false, {}, {}, false, "unknown option '--bogus'"},
      {{"--bogus=1"}, false, {}, {}, false, "unknown option '--bogus'"},
      {{"-5", "Hi"}, false, {}, {}, false, "unknown option '-5'"},
      {{"Hi", "--group"}, false, {}, {}, false, "option '--group' needs a value GROUP"},
      {{"--wait=yes"}, false, {}, {}, false, "option '--wait' takes no value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    ParsedArgs parsed;
    std::string error;
    bool ok = smsctl::parse_args(c.words, kSpecs, c.options_first, &parsed, &error);
    if (c.error != nullptr) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, c.error);
      // After a failure the parsed result is not looked at, so nothing may be concluded from these
      // rows about what it holds then.
      continue;
    }
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(parsed.positional, c.positional);
    EXPECT_EQ(parsed.all("--group"), c.groups);
    EXPECT_EQ(parsed.has("--wait"), c.wait);
  }
}

TEST(SmsctlArgs, ArgumentsBeforeTheDoubleDashAreCounted) {
  ParsedArgs parsed;
  std::string error;
  ASSERT_TRUE(smsctl::parse_args({"555", "666", "--", "Hello", "there"}, kSpecs, false, &parsed, &error));
  EXPECT_TRUE(parsed.after_double_dash);
  // Two of the four arguments stand before the "--", which is how a caller can tell numbers from
  // the words of a text.
  EXPECT_EQ(parsed.positional_before_dash, 2u);
  ParsedArgs plain;
  ASSERT_TRUE(smsctl::parse_args({"555", "Hello"}, kSpecs, false, &plain, &error));
  EXPECT_FALSE(plain.after_double_dash);
  // Without "--" the count covers all arguments, so after_double_dash has to be looked at as well.
  EXPECT_EQ(plain.positional_before_dash, 2u);
}

TEST(SmsctlArgs, TypedValuesAreChecked) {
  struct Case {
    // The range checks take their limits as further parameters, so small lambdas fix those to fit
    // this signature.
    std::string (*check)(const std::string&);
    const char* text;
    // The limits themselves are usable: 50 digits pass and 51 do not, and 3600 seconds pass while
    // 3601 do not. A number too large for the range, even one of 23 digits, is reported as out of
    // range and does not wrap around to a small value.
    const char* why;  // "" when usable, else a part of the reason
  } cases[] = {
      {smsctl::check_phone_number, "+4917012345", ""},
      {smsctl::check_phone_number, "555-12 34 (0)", ""},
      {smsctl::check_phone_number, "12345678901234567890123456789012345678901234567890", ""},
      {smsctl::check_phone_number, "123456789012345678901234567890123456789012345678901", "more than 50"},
      {smsctl::check_phone_number, "55a5", "'55a5' is not a phone number"},
      {smsctl::check_phone_number, "49+17", "not a phone number"},
      {smsctl::check_phone_number, "+", "no digit"},
      {smsctl::check_phone_number, "", "empty"},
      {smsctl::check_priority, "1", ""},
      {smsctl::check_priority, "3", ""},
      {smsctl::check_priority, "0", "priority '0' is not 1, 2 or 3"},
      {smsctl::check_priority, "2x", "not 1, 2 or 3"},
      {[](const std::string& t) { return smsctl::check_seconds(t, 3600); }, "0.5", ""},
      {[](const std::string& t) { return smsctl::check_seconds(t, 3600); }, "3600", ""},
      {[](const std::string& t) { return smsctl::check_seconds(t, 3600); }, "0", "out of range"},
      {[](const std::string& t) { return smsctl::check_seconds(t, 3600); }, "-1", "out of range"},
      {[](const std::string& t) { return smsctl::check_seconds(t, 3600); }, "3601", "out of range"},
      {[](const std::string& t) { return smsctl::check_seconds(t, 3600); }, "abc", "not a number of seconds"},
      {[](const std::string& t) { return smsctl::check_seconds(t, 3600); }, "nan", "not a number of seconds"},
      {[](const std::string& t) { return smsctl::check_seconds(t, 3600); }, "1e999", "not a number of seconds"},
      {[](const std::string& t) { return smsctl::check_whole_number(t, 1, 4294967295ULL); }, "4294967295", ""},
      {[](const std::string& t) { return smsctl::check_whole_number(t, 1, 4294967295ULL); }, "4294967296",
       "out of range (1 to 4294967295)"},
      {[](const std::string& t) { return smsctl::check_whole_number(t, 1, 4294967295ULL); }, "0", "out of range"},
      {[](const std::string& t) { return smsctl::check_whole_number(t, 1, 9); }, "-3", "not a whole number"},
      {[](const std::string& t) { return smsctl::check_whole_number(t, 1, 9); }, "99999999999999999999999",
       "out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why = c.check(c.text);
    // An empty expectation needs its own exact comparison, because searching for an empty string
    // succeeds in any text and would let an unexpected reason through.
    if (std::string(c.why).empty()) {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
  }
}

}  // namespace
