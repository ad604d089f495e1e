// CSV imports: any column map and any uploaded file are imported or refused
// with a report that adds up; the book they build comes back the same after a
// save and a load, and its export splits back into the same columns.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include "common/platform.h"
#include "msgcore/addressbook/csv_api.h"
#include "msgcore/jobs/file_bytes.h"
#include "tests/fuzz/book_roundtrip.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* kUpload = "/var/run/AddressBook.csv";
constexpr const char* kExport = "/var/run/QZ_Address_Book.csv";

// Each exported line, read as an import reads it, holds its entry's fields:
// first name and last name split at the name's first blank, line breaks of
// the description shown as blanks.
void check_export_splits_back() {
  FUZZ_CHECK(export_csv(kExport) == 0);
  std::string text;
  FUZZ_CHECK(read_file_bytes(kExport, 1 << 24, &text));
  csv_column_table map;
  map.field[0] = csv_first_name;
  map.field[1] = csv_last_name;
  map.field[2] = csv_description;
  map.field[3] = csv_mobile_number;
  size_t at = text.find("\r\n") + 2;  // after the header
  addrbook_for_each([&](address_entry& e) {
    const size_t end = text.find("\r\n", at);
    FUZZ_CHECK(end != std::string::npos);
    const csv_record r = parse_required_fields(std::string_view(text).substr(at, end - at), map);
    at = end + 2;
    const std::string name(entry_name(e));
    const size_t blank = name.find(' ');
    std::string description(e.description());
    for (char& c : description) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    FUZZ_CHECK(r.first_name == name.substr(0, blank));
    FUZZ_CHECK(r.last_name == (blank == std::string::npos ? "" : name.substr(blank + 1)));
    FUZZ_CHECK(r.description == description);
    FUZZ_CHECK(r.mobile_number == entry_number(e));
    return true;
  });
  FUZZ_CHECK(at == text.size());
}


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
  check_export_splits_back();
  addrbook_clear();
  return 0;
}
