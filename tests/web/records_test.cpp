// The listings, trigger store files and statistics files as the gateway
// writes them, read back field by field; malformed ones are refused.
#include <gtest/gtest.h>

#include "tools/web/records.h"

namespace {

// An entry record: its byte count (the three field lengths plus 12), then the fields.
std::string entry(const std::string& name, const std::string& number, const std::string& desc) {
  // The 12 is four separators of three bytes, so the count covers everything after its own digits.
  // For "Zoe", "+49170" and no description it is 3 + 6 + 0 + 12 = 21.
  return std::to_string(name.size() + number.size() + desc.size() + 12) + "^|^" + name + "^|^" + number + "^|^" +
         desc + "^|^";
}

// The last record is counted in the same way: for 23 the rest has 3 + 13 + 2 = 18 characters,
// giving "18^|^MAX_ELEMENTS=23".
std::string closing(long total) {
  std::string rest = "^|^MAX_ELEMENTS=" + std::to_string(total);
  return std::to_string(rest.size()) + rest;
}

TEST(Records, EntryListingGivesEveryEntryAndTheTotal) {
  std::vector<web::Entry> entries;
  long total = 0;
  // Digits at the start of a name and "^" inside a field do not confuse the counts.
  std::string listing = entry("12 Monkeys", "555", "film^fans") + entry("Zoe", "+49170", "") + closing(23);
  ASSERT_TRUE(web::parse_entry_listing(listing, &entries, &total));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "12 Monkeys");
  EXPECT_EQ(entries[0].description, "film^fans");
  EXPECT_EQ(entries[1].number, "+49170");
  // The total comes from the closing record and may exceed the entries in this listing, here 23
  // against 2.
  EXPECT_EQ(total, 23);

  // The vector still holds two entries from before; a successful parse has to replace them, not
  // add to them.
  ASSERT_TRUE(web::parse_entry_listing(closing(0), &entries, &total));
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(total, 0);
}

TEST(Records, MalformedListingsAreRefused) {
  std::vector<web::Entry> entries;
  long total;
  // In turn: nothing at all, an entry without the closing record, a count of 99 where 14 is right
  // and fewer bytes follow, and a closing record whose count is not a number.
  for (const std::string& bad : {std::string(""), entry("a", "1", ""), "99^|^a^|^1^|^^|^" + closing(1),
                                 std::string("x^|^MAX_ELEMENTS=1")}) {
    EXPECT_FALSE(web::parse_entry_listing(bad, &entries, &total)) << bad;
  }
}

TEST(Records, GroupListing) {
  std::vector<std::string> groups;
  long total = 0;
  ASSERT_TRUE(web::parse_group_listing("Friends\nWork team\nMAX_ELEMENTS=12\n", &groups, &total));
  EXPECT_EQ(groups, (std::vector<std::string>{"Friends", "Work team"}));
  EXPECT_EQ(total, 12);
  // Without the MAX_ELEMENTS line the listing counts as incomplete, even though its group name is
  // readable.
  EXPECT_FALSE(web::parse_group_listing("Friends\n", &groups, &total));
}

TEST(Records, TriggerRecordsStopAtALengthThatIsZeroOrUnreadable) {
  std::string a = "^|^enc=0^|^2^|^KEY^|^text^|^A]|[B]|[^|^NO^|^[null]]|[^|^";
  std::string b = "^|^Ann^|^555^|^";
  // The "0" ends the records, so the second copy of b behind it must not appear. Record b is
  // written as "15^|^Ann^|^555^|^", its count covering the leading separator too.
  std::string file = std::to_string(a.size()) + a + std::to_string(b.size()) + b + "0" + b;
  auto records = web::parse_trigger_records(file);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].size(), 7u);
  EXPECT_EQ(records[0][2], "KEY");
  // A list item is followed by "]|[", so the one after B does not open a third, empty item.
  // "[null]" stands for a list without items.
  EXPECT_EQ(web::split_list(records[0][4]), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(web::split_list(records[0][6]).empty());
  EXPECT_EQ(records[1], (std::vector<std::string>{"Ann", "555"}));
  // A length beyond the end of the data stops the reading as well, and no partial record is
  // returned.
  EXPECT_TRUE(web::parse_trigger_records("999^|^short^|^").empty());
}

TEST(Records, StatisticsFiles) {
  auto v = web::parse_key_values("sigVal=17\nsmsCount=12\nsim_status=Disabled - No SIM\n");
  EXPECT_EQ(v["sigVal"], "17");
  EXPECT_EQ(v["sim_status"], "Disabled - No SIM");
  // The last number has no line end after it and still counts.
  EXPECT_EQ(web::parse_numbers("4\n1\n2\n1\n0\n9"), (std::vector<long>{4, 1, 2, 1, 0, 9}));
}

}  // namespace
