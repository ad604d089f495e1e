/*
 * Prepares the files and directories the server works with and reads the dialing limit. Paths are
 * logical and go through platform, which maps them to real ones; the shell command therefore needs
 * the real path, quoted by shell_quote(). touch_init_address_book() runs first in the start-up,
 * and prepare_runtime_files() empties the same file later, once the address-book archive is
 * unpacked.
 */
#include "msgcore/server/startup_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/platform.h"
#include "msgcore/core/srvlog.h"

static constexpr const char* kSource = "msgcore";

namespace {

// touch: create when missing, else bring its times up to now.
void touch(const char* logical) {
  int fd = platform::open(logical, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // Opening an existing file does not change its times; a null argument sets both to now.
  futimens(fd, nullptr);
  ::close(fd);
}

// "> file": empty the file, creating it when missing.
void truncate_file(const char* logical) {
  int fd = platform::open(logical, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

// Creates a file of `count` 32-bit zeros; false when it cannot be made.
bool create_zero_counters(const char* logical, size_t count) {
  FILE* f = platform::fopen(logical, "w");
  if (f == nullptr) return false;
  int32_t zero = 0;
  for (size_t i = 0; i < count; ++i) std::fwrite(&zero, sizeof zero, 1, f);
  std::fclose(f);
  return true;
}

// "cd /var/;tar xvf AddressBook.tar;rm -f AddressBook.tar;"
void unpack_address_book_archive() {
  if (!platform::exists("/var/AddressBook.tar")) return;
  std::string dir = platform::real_path("/var/");
  // With "&&" tar does not run in some other directory when the cd fails.
  std::string command = "cd " + shell_quote(dir) + " && tar xvf AddressBook.tar";
  int ignored = std::system(command.c_str());
  (void)ignored;
  platform::unlink("/var/AddressBook.tar");
}

}  // namespace

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // A quote cannot stand inside single quotes: close them, add an escaped quote, open them
      // again. So a'b becomes 'a'\''b'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

void touch_init_address_book() { touch("/var/run/init_address_book"); }

void prepare_runtime_files() {
  unpack_address_book_archive();
  ::mkdir(platform::real_path("/var/AddressBook").c_str(), 0755);
  touch("/var/AddressBook/Address_Book");
  truncate_file("/var/run/init_address_book");
  ::mkdir(platform::real_path("/var/Jobs/").c_str(), 0755);
  if (!platform::exists("/var/config/sms_stats_file")) {
    // A failure here also skips the trig_stat file below.
    if (!create_zero_counters("/var/config/sms_stats_file", 6)) return;
  }
  if (!platform::exists("/var/run/trig_stat")) create_zero_counters("/var/run/trig_stat", 2);
}

int read_international_dialing_limit() {
  FILE* f = platform::fopen("/var/config/international_dialing", "r");
  if (f == nullptr) return 0;
  int limit = 0;
  bool disabled = false;
  bool have_max = false;
  // fgets takes at most 29 characters at a time, so a longer line is searched in pieces.
  char line[30];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strstr(line, "int-dialing=disable") != nullptr) disabled = true;
    if (!have_max && std::strstr(line, "max-digits") != nullptr) {
      have_max = true;
      // The first line that contains "max-digits" decides, even when it does not parse.
      // "max-digits=12" gives 12; with a space in front of it the limit is 0, as sscanf matches
      // from the start of the line.
      if (std::sscanf(line, "max-digits=%d\n", &limit) != 1) limit = 0;
    }
  }
  // Applied after the loop, so that "disable" wins wherever it stands in the file.
  if (disabled) limit = 0;
  std::fclose(f);
  SLOG_D(5, "International dialing limit: %d", limit);
  return limit;
}
