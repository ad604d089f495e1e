// The CSV import: a validation pass over the whole file, then the import pass.
//
// Nothing is lost without a word: every line that is not imported is logged
// with its number and the reason (no digit in the mobile number, a number
// longer than its 49 characters, a line longer than 1,998 characters, an
// entry the address book refuses: duplicate, limit, fields its files cannot
// carry), a name or description cut to its width is logged too, and a
// summary line closes the import.
#include <cctype>
#include <cstring>
#include <string>

#include "common/scoped_file.h"
#include "msgcore/addressbook/addressbook.h"
#include "msgcore/addressbook/csv_api.h"
#include "msgcore/addressbook/csv_internal.h"

static constexpr const char* kSource = "csv_api";
// Every line of the import is a line of parse_csv, whichever helper writes it.
#define IMPORT_LOG(level, fmt, ...) CSV_LOG_IN("parse_csv", level, fmt, ##__VA_ARGS__)

namespace {

constexpr std::size_t kShortLine = 3;  // shorter lines (with their line end) are blank

// One physical line with its line end; *over_long when it held more than
// kCsvLineMax characters before the line end (the rest is read and dropped).
bool read_line(std::FILE* f, std::string* line, bool* over_long) {
  line->clear();
  *over_long = false;
  int c;
  bool any = false;
  while ((c = getc_unlocked(f)) != EOF) {
    any = true;
    if (c == '\n') {
      line->push_back('\n');
      break;
    }
    if (line->size() >= kCsvLineMax) {
      *over_long = true;
      continue;
    }
    line->push_back(static_cast<char>(c));
  }
  return any;
}

// Line feeds, carriage returns and double quotes become spaces; trailing
// white space goes.
std::string clean(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '"') c = ' ';
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

bool has_digit(const std::string& s) {
  for (char c : s)
    if (c >= '0' && c <= '9') return true;
  return false;
}

// The validation pass: nullptr when every line may be imported, else the
// marker of the first line that refuses the whole file.
const char* validate(std::FILE* f, const csv_column_table& table) {
  std::string line;
  bool over_long;
  while (read_line(f, &line, &over_long)) {
    if (line.size() < kShortLine || over_long) continue;
    csv_record r = parse_required_fields(line, table);
    if (r.first_name.empty() || r.mobile_number.empty()) {
      IMPORT_LOG(3, "Error! String length of firstname or mobile number is zero. first_name: [%s], mobile_number: [%s]",
              r.first_name.c_str(), r.mobile_number.c_str());
      return kCsvEmptyMarker;
    }
    if (r.first_name[0] == ' ' || r.mobile_number[0] == ' ') {
      IMPORT_LOG(3, "Error! Firstname or mobile number starts with a space. first_name: [%s], mobile_number: [%s]",
              r.first_name.c_str(), r.mobile_number.c_str());
      return kCsvSpaceMarker;
    }
  }
  return nullptr;
}

class importer {
 public:
  explicit importer(csv_import_report* report) : report_(report) {}

  void line(int number, const std::string& text, const csv_column_table& table) {
    csv_record r = parse_required_fields(text, table);
    if (!has_digit(r.mobile_number)) {
      IMPORT_LOG(2, "Error! Mobile number not valid, skipping entry. Mobile number: [%s]", r.mobile_number.c_str());
      skip(number, "no digit in the mobile number");
      return;
    }
    const std::string whole_name = clean(r.first_name + " " + r.last_name);
    std::string name = clean((r.first_name + " " + r.last_name).substr(0, kCsvNameMax));
    std::string mobile = clean(r.mobile_number);
    std::string description = clean(r.description);
    if (mobile.size() > kCsvNumberMax) {
      skip(number, "mobile number longer than 49 characters");
      return;
    }
    if (whole_name.size() > kCsvNameMax) note_cut(number, "name cut to 49 characters");
    if (description.size() > kCsvDescriptionMax) {
      description = clean(description.substr(0, kCsvDescriptionMax));
      note_cut(number, "description cut to 199 characters");
    }
    add(number, name, mobile, description);
  }

  void over_long(int number) { skip(number, "line longer than 1998 characters"); }

 private:
  void add(int number, const std::string& name, const std::string& mobile, const std::string& description) {
    IMPORT_LOG(3, "Adding Addressbook entry: name: [%s], number: [%s], desc: [%s]", name.c_str(), mobile.c_str(),
            description.c_str());
    const bool by_number = g_addrbook.sort_by_number != 0;
    if (addrbook_add_entry(by_number ? mobile : name, by_number ? name : mobile, description) != nullptr) {
      ++report_->added;
      return;
    }
    skip(number, std::string("refused by the address book: ") + result_text);
  }
  void skip(int number, std::string why) {
    IMPORT_LOG(2, "Line %d not imported: %s.", number, why.c_str());
    report_->skipped.push_back({number, std::move(why)});
  }
  void note_cut(int number, std::string why) {
    IMPORT_LOG(3, "Line %d: %s.", number, why.c_str());
    report_->cut.push_back({number, std::move(why)});
  }

  csv_import_report* report_;
};

void import_lines(std::FILE* f, const csv_column_table& table, csv_import_report* report) {
  importer in(report);
  std::string line;
  bool over_long;
  while (read_line(f, &line, &over_long)) {
    const int number = ++report->lines;
    if (over_long)
      in.over_long(number);
    else if (line.size() >= kShortLine)
      in.line(number, line, table);
  }
}

void refuse_whole_file(const char* path, const char* marker, csv_import_report* report) {
  csv_detail::touch_marker(marker);
  csv_detail::empty_regular_file(path);
  report->rejected_marker = marker;
}

}  // namespace

int parse_csv(const char* path, csv_import_report* report) {
  *report = csv_import_report{};
  csv_column_table table;
  if (fill_column_locations(&table) != 0) {
    IMPORT_LOG(2, "Error while filling column locations.");
    return 1;
  }
  ScopedFile csv(csv_detail::open_regular_for_reading(path));
  if (csv.f == nullptr) {
    IMPORT_LOG(2, "Error opening file: [%s]", path);
    return 1;
  }
  if (const char* marker = validate(csv.f, table)) {
    refuse_whole_file(path, marker, report);
    return 2;
  }
  if (std::fseek(csv.f, 0, SEEK_SET) != 0) {
    IMPORT_LOG(2, "Error re-opening file: [%s]", path);
    return 1;
  }
  import_lines(csv.f, table, report);
  IMPORT_LOG(2, "CSV import of [%s]: %d lines, %d entries added, %zu lines not imported, %zu with a field cut.", path,
          report->lines, report->added, report->skipped.size(), report->cut.size());
  return 0;
}

int parse_csv(const char* path) {
  csv_import_report report;
  return parse_csv(path, &report);
}
