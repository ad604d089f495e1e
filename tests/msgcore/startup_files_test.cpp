// The run-time files prepared at start-up and the international-dialing limit.
#include "msgcore/server/startup_files.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/logging.h"
#include "common/platform.h"
#include "tests/support/harness.h"

namespace {

class StartupFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.apply_to_this_process();
    logger_reset_for_tests();
  }
  harness::Sandbox box_;
};

TEST_F(StartupFilesTest, CreatesDirectoriesAndZeroCounters) {
  touch_init_address_book();
  ASSERT_TRUE(box_.exists("/var/run/init_address_book"));
  // Old content shows that the file is emptied at start-up and not merely created when absent.
  box_.write_file("/var/run/init_address_book", "left over");
  prepare_runtime_files();
  EXPECT_EQ(box_.read_file("/var/run/init_address_book"), "");
  EXPECT_TRUE(box_.exists("/var/AddressBook/Address_Book"));
  EXPECT_TRUE(box_.exists("/var/Jobs"));
  EXPECT_EQ(box_.read_file("/var/config/sms_stats_file"), std::string(24, '\0'));
  EXPECT_EQ(box_.read_file("/var/run/trig_stat"), std::string(8, '\0'));
}

// The fill bytes 1 and 2 differ from the zeros of fresh counters, so a file that had been created
// anew would be noticed.
TEST_F(StartupFilesTest, KeepsExistingCountersAndAddressBook) {
  box_.write_file("/var/config/sms_stats_file", std::string(24, '\x01'));
  box_.write_file("/var/run/trig_stat", std::string(8, '\x02'));
  box_.write_file("/var/AddressBook/Address_Book", "kept");
  prepare_runtime_files();
  EXPECT_EQ(box_.read_file("/var/config/sms_stats_file"), std::string(24, '\x01'));
  EXPECT_EQ(box_.read_file("/var/run/trig_stat"), std::string(8, '\x02'));
  EXPECT_EQ(box_.read_file("/var/AddressBook/Address_Book"), "kept");
}

TEST_F(StartupFilesTest, UnpacksAndRemovesASavedArchive) {
  // An archive of AddressBook/Address_Book as the save leaves it.
  box_.write_file("/pack/AddressBook/Address_Book", "from the archive");
  // Changing to /pack first makes the names in the archive relative, starting at AddressBook, so
  // they unpack below /var.
  std::string make = "cd " + shell_quote(box_.path("/pack")) + " && tar cf " +
                     shell_quote(box_.path("/var/AddressBook.tar")) + " AddressBook";
  ASSERT_EQ(std::system(make.c_str()), 0);
  prepare_runtime_files();
  EXPECT_FALSE(box_.exists("/var/AddressBook.tar"));
  EXPECT_EQ(box_.read_file("/var/AddressBook/Address_Book"), "from the archive");
}

// "disable" gives 0 whether it stands before or after the limit. Of two limits the first counts,
// so 9 then 14 gives 9. A limit needs no "int-dialing" line to apply, while a missing or
// non-numeric limit and a missing file all give 0.
TEST_F(StartupFilesTest, InternationalDialingLimit) {
  struct Case {
    const char* file;
    int limit;
  } cases[] = {
      {"int-dialing=enable\nmax-digits=12\n", 12},
      {"int-dialing=disable\nmax-digits=12\n", 0},
      {"max-digits=12\nint-dialing=disable\n", 0},
      {"max-digits=9\nmax-digits=14\n", 9},
      {"int-dialing=enable\n", 0},
      {"max-digits=abc\n", 0},
      {nullptr, 0},
  };
  for (const Case& c : cases) {
    // Without this the row with no file would read the one left by the row before.
    platform::unlink("/var/config/international_dialing");
    if (c.file != nullptr) box_.write_file("/var/config/international_dialing", c.file);
    EXPECT_EQ(read_international_dialing_limit(), c.limit) << (c.file ? c.file : "(no file)");
  }
}

TEST(ShellQuote, KeepsEveryByteLiteral) {
  EXPECT_EQ(shell_quote("/var/"), "'/var/'");
  // A quote can't be escaped inside single quotes, so it closes the string, adds an escaped quote
  // and opens it again: b'c becomes b'\''c.
  EXPECT_EQ(shell_quote("a b'c$(x)"), "'a b'\\''c$(x)'");
  std::string out;
  // A real shell has the last word: if quoting failed, $HOME and the backquoted x would be
  // expanded and the output would differ from the input.
  FILE* p = popen(("printf %s " + shell_quote("it's $HOME `x`")).c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[64] = {0};
  // One byte less than the buffer is read.
  size_t n = fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  EXPECT_EQ(std::string(buf, n), "it's $HOME `x`");
}

}  // namespace
