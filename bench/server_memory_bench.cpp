// Resident memory of a real msgcore in a fresh sandbox once it waits in its
// loop: with no address book, with the 20,000 shared contacts, and with them
// in 50 groups (26,667 memberships). VmRSS and VmHWM (the peak, the load's
// included) from /proc, medians of the rounds; the aim is at most 8 MB
// (8,192 kB) for the server holding 20,000 contacts.
//
//   server_memory_bench [data-dir [rounds]]
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/addressbook_bench_support.h"
#include "tests/support/harness.h"

namespace {

struct Figures {
  long rss_kb = 0, hwm_kb = 0, anon_kb = 0, file_kb = 0;
};

long status_field(const std::string& status, const char* name) {
  std::size_t at = status.find(name);
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + std::string(name).size());
}

Figures read_status(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  return {status_field(s, "VmRSS:"), status_field(s, "VmHWM:"), status_field(s, "RssAnon:"),
          status_field(s, "RssFile:")};
}

// The shared contacts as Address_Book records, in the groups or not.
std::string book_text(const std::filesystem::path& lines_file, bool in_groups) {
  std::ifstream in(lines_file);
  std::string book, line;
  for (int i = 0; std::getline(in, line); ++i) {
    book += line;
    if (in_groups) {
      for (int g : bench::groups_of(i)) book += std::to_string(g + 1) + ",";
      book += "^|^";
    }
    book += "\n";
  }
  return book;
}

// One start of msgcore on this book; false when it did not come up.
bool measure(const std::string& book, bool in_groups, Figures* out) {
  harness::Sandbox box(1.0);
  box.write_file("/var/config/general_conf", "log_level=3\n");
  box.write_file("/var/config/mdm0_initstrings", "status=disable\n");
  if (!book.empty()) box.write_file("/var/AddressBook/Address_Book", book);
  if (in_groups) {
    std::string groups;
    for (int g = 0; g < bench::kGroups; ++g) groups += bench::group_name(g) + "\n";
    box.write_file("/var/AddressBook/groups", groups);
  }
  const pid_t server = box.start({"/bin/msgcore"}, "msgcore");
  const bool up = server > 0 && harness::Sandbox::wait_for(
      [&] { return box.log_of("msgcore").find("start_waiting_on_select") != std::string::npos; }, 30);
  if (up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a few turns of its loop
    *out = read_status(server);
  }
  if (server > 0) box.stop(server);
  return up;
}

long median(std::vector<long> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path dir = argc > 1 ? std::filesystem::path(argv[1]) : bench::default_data_dir();
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  struct Case {
    const char* what;
    std::string book;
    bool in_groups;
  };
  const Case cases[] = {{"no address book", "", false},
                        {"20,000 contacts", book_text(dir / "contacts20k.lines", false), false},
                        {"20,000 contacts in 50 groups", book_text(dir / "contacts20k.lines", true), true}};
  std::printf("server memory bench: msgcore in a sandbox (modem disabled), medians of %d rounds\n", rounds);
  std::printf("%-30s %10s %10s %10s %10s\n", "book", "VmRSS", "VmHWM", "RssAnon", "RssFile");
  for (const Case& c : cases) {
    std::vector<long> rss, hwm, anon, file;
    for (int r = 0; r < rounds; ++r) {
      Figures f;
      if (!measure(c.book, c.in_groups, &f)) {
        std::fprintf(stderr, "server_memory_bench: msgcore did not start\n");
        return 1;
      }
      rss.push_back(f.rss_kb);
      hwm.push_back(f.hwm_kb);
      anon.push_back(f.anon_kb);
      file.push_back(f.file_kb);
    }
    std::printf("%-30s %7ld kB %7ld kB %7ld kB %7ld kB\n", c.what, median(rss), median(hwm), median(anon),
                median(file));
    if (&c == &cases[1])
      std::printf("%-30s %s (aim: VmRSS and VmHWM at most 8,192 kB)\n", "",
                  median(rss) <= 8192 && median(hwm) <= 8192 ? "met" : "MISSED");
  }
  return 0;
}
