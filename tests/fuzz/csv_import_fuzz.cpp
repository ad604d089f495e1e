// CSV imports: any column map and any uploaded file are imported or refused
// with a report that adds up; the book they build comes back the same after a
// save and a load.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include "common/platform.h"
#include "msgcore/addressbook/csv_api.h"
#include "tests/fuzz/book_roundtrip.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* kUpload = "/var/run/AddressBook.csv";


}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::use_private_root();
  for (const char* d : {"/var/AddressBook", "/var/tmp", "/tmp"}) platform::mkdir_p(d);
  return 0;
}

// Input: the column map, a 0x1e byte, the uploaded file (without the byte:
// the map "1\n2\n3\n4\n" and the whole input as the file).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\x1e');
  fuzz::write_file(kCsvColumnMapPath, cut == std::string_view::npos ? "1\n2\n3\n4\n" : input.substr(0, cut));
  fuzz::write_file(kUpload, cut == std::string_view::npos ? input : input.substr(cut + 1));
  addrbook_clear();
  g_addrbook.sort_by_number = 0;
  csv_import_report report;
  const int status = parse_csv(kUpload, &report);
  FUZZ_CHECK(status >= 0 && status <= 2);
  FUZZ_CHECK(report.added == g_addrbook.entry_count);
  FUZZ_CHECK(report.added + static_cast<int>(report.skipped.size()) <= report.lines);
  if (status == 2) FUZZ_CHECK(report.added == 0 && report.rejected_marker != nullptr);
  fuzz::check_book_survives_save_and_load();
  addrbook_clear();
  return 0;
}
