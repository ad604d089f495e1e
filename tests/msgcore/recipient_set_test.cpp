// The recipient set: distinct numbers, job-file order, the address-book
// limit, 51-byte records, the number list reader.
#include "msgcore/addressbook/recipient_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<std::string> contents(const recipient_set& s) { return {s.begin(), s.end()}; }

TEST(RecipientSet, OrderIsByCharacterWithoutCaseAndPrefixFirst) {
  recipient_set s;
  for (const char* n : {"abc", "ABD", "ab", "123", "12", "1", "0", "+1", "12a", "12B"}) EXPECT_TRUE(s.add(n)) << n;
  EXPECT_EQ(contents(s), (std::vector<std::string>{"+1", "0", "1", "12", "123", "12a", "12B", "ab", "abc", "ABD"}));
}

TEST(RecipientSet, DuplicatesAreExactText) {
  recipient_set s;
  EXPECT_TRUE(s.add("555"));
  EXPECT_FALSE(s.add("555"));
  EXPECT_TRUE(s.add("5a"));
  EXPECT_TRUE(s.add("5A"));  // not the same text
  EXPECT_EQ(s.count(), 3);
  EXPECT_EQ(contents(s), (std::vector<std::string>{"555", "5A", "5a"}));
  EXPECT_FALSE(s.add(""));  // nothing to send to
  EXPECT_EQ(s.count(), 3);
}

TEST(RecipientSet, NumbersAreCutToFiftyCharacters) {
  recipient_set s;
  std::string longer(60, '7');
  EXPECT_TRUE(s.add(longer));
  EXPECT_FALSE(s.add(longer.substr(0, 50)));
  EXPECT_EQ(*s.begin(), std::string(50, '7'));
}

TEST(RecipientSet, LimitAppliesOnlyToAddressBookNumbers) {
  recipient_set s;
  for (int i = 0; i < kRecipientLimit - 1; ++i) ASSERT_TRUE(s.add_from_addrbook(std::to_string(i)));
  EXPECT_TRUE(s.add_from_addrbook("last"));
  EXPECT_FALSE(s.add_from_addrbook("over"));
  EXPECT_EQ(s.count(), kRecipientLimit);
  EXPECT_TRUE(s.add("literal"));
  EXPECT_EQ(s.count(), kRecipientLimit + 1);
}

TEST(RecipientSet, WritesFiftyOneByteRecords) {
  recipient_set s;
  s.add("0171");
  s.add("+4930");
  std::FILE* f = std::tmpfile();
  ASSERT_TRUE(s.write_records(f));
  ASSERT_EQ(std::ftell(f), 2 * 51);
  std::rewind(f);
  char buf[102];
  ASSERT_EQ(std::fread(buf, 1, sizeof buf, f), sizeof buf);
  std::fclose(f);
  char expect[102] = {};
  std::memcpy(expect, "+4930", 5);
  std::memcpy(expect + 51, "0171", 4);
  EXPECT_EQ(std::memcmp(buf, expect, sizeof buf), 0);
}

TEST(RecipientSet, LoadsANumberListWithoutTheLimit) {
  std::FILE* f = std::tmpfile();
  std::string text = "222\n111\n222\n\n" + std::string(55, '9') + "\n333";
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  recipient_set s;
  for (int i = 0; i < kRecipientLimit; ++i) s.add_from_addrbook("x" + std::to_string(i));
  EXPECT_EQ(s.load_numbers(f), 6);
  std::fclose(f);
  EXPECT_EQ(s.count(), kRecipientLimit + 4);
  EXPECT_TRUE(s.contains("333"));
  EXPECT_TRUE(s.contains(std::string(50, '9')));
}

// Adds, look-ups and read-outs interleaved, against a plain ordered set:
// the set reorders itself when read and must still find every number after.
TEST(RecipientSet, MatchesAnOrderedReferenceWhenReadBetweenAdds) {
  std::mt19937 rng(99);
  const std::string chars = "0123+aA";
  recipient_set s;
  std::set<std::string, recipient_order> ref;
  for (int step = 0; step < 4000; ++step) {
    std::string n;
    for (int len = 1 + static_cast<int>(rng() % 4); len > 0; --len) n.push_back(chars[rng() % chars.size()]);
    EXPECT_EQ(s.add(n), ref.insert(n).second) << n;
    EXPECT_TRUE(s.contains(n));
    if (step % 97 == 0) {
      ASSERT_EQ(contents(s), std::vector<std::string>(ref.begin(), ref.end())) << step;
      EXPECT_FALSE(s.contains("9"));
      for (const std::string& m : ref) EXPECT_TRUE(s.contains(m)) << m;
    }
  }
  EXPECT_EQ(contents(s), std::vector<std::string>(ref.begin(), ref.end()));
  EXPECT_EQ(s.count(), static_cast<int>(ref.size()));
}

}  // namespace

namespace {

// A batch of address-book numbers at once gives the set that adding them one
// by one gives: in or out of order, with repeats, empty and over-long
// numbers, letters in both cases, and sets that the batch fills past the limit.
TEST(RecipientSet, BatchAddsAsOneByOneWould) {
  std::mt19937 rng(17);
  const std::string chars = "0123+aA";
  auto number = [&] {
    std::string n;
    int len = static_cast<int>(rng() % 5);
    if (rng() % 50 == 0) len = 49 + static_cast<int>(rng() % 4);  // cut to 50
    for (int i = 0; i < len; ++i) n.push_back(chars[rng() % chars.size()]);
    return n;
  };
  struct Trial {
    int already;  // numbers in the set before the batch
    int batch;
    bool sorted;
  };
  const std::vector<Trial> trials = {
      {0, 0, false},   {0, 300, false}, {0, 300, true},   {40, 300, false},
      {40, 300, true}, {kRecipientLimit - 30, 300, false}, {kRecipientLimit - 30, 300, true},
      {kRecipientLimit, 50, false},
  };
  for (const Trial& t : trials) {
    SCOPED_TRACE(::testing::Message() << t.already << " " << t.batch << " " << t.sorted);
    recipient_set batch, one_by_one;
    for (int i = 0; i < t.already; ++i) {
      std::string n = "x" + std::to_string(i);
      batch.add(n);
      one_by_one.add(n);
    }
    std::vector<std::string> numbers;
    for (int i = 0; i < t.batch; ++i) numbers.push_back(number());
    if (t.sorted) std::sort(numbers.begin(), numbers.end(), recipient_order());
    for (const std::string& n : numbers) one_by_one.add_from_addrbook(n);
    batch.add_all_from_addrbook(numbers);
    EXPECT_EQ(contents(batch), contents(one_by_one));
    EXPECT_EQ(batch.count(), one_by_one.count());
    for (const std::string& n : numbers) EXPECT_EQ(batch.contains(n), one_by_one.contains(n)) << n;
    EXPECT_EQ(batch.add("new"), one_by_one.add("new"));  // the look-up table follows
  }
}

}  // namespace
