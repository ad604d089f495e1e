// CSV figures on the shared benchmark inputs: the import of the 20,000-row
// contacts20k.csv (the export's layout, column map 1, 2, 4, 3) into an empty
// book, and the export of those 20,000 contacts; beside them, the load of the
// same contacts from an Address_Book file, measured in the same run. Medians
// of interleaved rounds. The import's per-entry log lines are filtered out
// (log level 1), as they go to the system log.
//
// Run: csv_bench [data-dir [rounds]]   (data-dir holds contacts20k.csv and contacts20k.lines)
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/logging.h"
#include "bench/addressbook_bench_support.h"
#include "common/platform.h"
#include "msgcore/addressbook/addressbook.h"
#include "msgcore/addressbook/csv_api.h"

namespace {

using clock_type = std::chrono::steady_clock;

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_logical(const std::string& logical, const std::string& content) {
  std::filesystem::path p = platform::real_path(logical);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

double ms(const std::function<void()>& f) {
  auto t0 = clock_type::now();
  f();
  return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Address_Book records ("name^|^number^|^description^|^") with an empty
// group field, as the save writes them.
std::string as_address_book(const std::string& lines) {
  std::string out;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) out += line + "^|^\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path dir = argc > 1 ? std::filesystem::path(argv[1]) : bench::default_data_dir();
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string root = bench::open_sandbox("csv-bench");
  if (root.empty()) return 1;
  write_logical("/var/config/general_conf", "log_level=1\n");
  logger_reset_for_tests();

  const std::string csv = read_all(dir / "contacts20k.csv");
  write_logical(kCsvUploadPath, csv);
  write_logical("/var/AddressBook/Address_Book", as_address_book(read_all(dir / "contacts20k.lines")));
  write_logical("/var/AddressBook/sort_bootup", "0\n");
  platform::mkdir_p("/var/run");

  std::vector<double> import_ms, export_ms, load_ms;
  csv_import_report report;
  std::size_t exported_bytes = 0;
  for (int r = 0; r < rounds; ++r) {
    addrbook_clear();
    write_logical(kCsvColumnMapPath, "1\n2\n4\n3\n");
    import_ms.push_back(ms([&] { parse_csv(kCsvUploadPath, &report); }));
    export_ms.push_back(ms([] { export_csv("/var/run/QZ_Address_Book.csv"); }));
    exported_bytes = std::filesystem::file_size(platform::real_path("/var/run/QZ_Address_Book.csv"));
    load_ms.push_back(ms(bench::load_quietly));
  }
  const int loaded = g_addrbook.entry_count;

  std::printf("csv bench: %s (%zu bytes), median of %d rounds, log level 1\n", (dir / "contacts20k.csv").c_str(),
              csv.size(), rounds);
  std::printf("import: %d lines, %d entries added, %zu lines not imported (the header among them), %zu cut\n",
              report.lines, report.added, report.skipped.size(), report.cut.size());
  std::printf("%-52s %10.2f ms  (%.2f us per line)\n", "import of the CSV file (both passes)", median(import_ms),
              median(import_ms) * 1000.0 / std::max(1, report.lines));
  std::printf("%-52s %10.2f ms  (%zu bytes)\n", "export of the book to a CSV file", median(export_ms), exported_bytes);
  std::printf("%-52s %10.2f ms  (%d entries)\n", "for comparison: load of the same from Address_Book", median(load_ms),
              loaded);
  std::printf("csv_import_ms %.2f\ncsv_export_ms %.2f\n", median(import_ms), median(export_ms));
  std::fflush(stdout);

  addrbook_clear();
  std::filesystem::remove_all(root);
  return 0;
}
