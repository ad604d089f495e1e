// The column map and the splitting of one CSV line into address-book fields.
#include <cstdlib>
#include <string>

#include "common/scoped_file.h"
#include "msgcore/addressbook/csv_api.h"
#include "msgcore/addressbook/csv_internal.h"

// Inverts the column map, which gives a column for each field, into a table that gives a field for
// each column, so the splitter can look up where text goes as it passes a comma. parse_csv fills
// the table once and uses it for both its validation and its import pass. No state is kept here
// between calls.
static constexpr const char* kSource = "csv_api";

namespace {

constexpr std::size_t kMapLineMax = 9;

// The map's value on a line: a decimal number as atoi reads it.
int map_value(const std::string& line) {
  // At most nine characters are read, so the value (up to 999999999) fits an int; text without a
  // number gives 0, which maps no column.
  return static_cast<int>(std::strtol(line.substr(0, kMapLineMax).c_str(), nullptr, 10));
}

// One map line of at most 9 characters, without its line end; false at the end.
bool read_map_line(std::FILE* f, std::string* line) {
  line->clear();
  int c;
  bool any = false;
  while ((c = std::getc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    // The excess is read but dropped, so that the next call starts on the next map line.
    if (line->size() < kMapLineMax) line->push_back(static_cast<char>(c));
  }
  return any;
}

}  // namespace

int fill_column_locations(csv_column_table* table) {
  *table = csv_column_table{};
  ScopedFile map(csv_detail::open_regular_for_reading(kCsvColumnMapPath));
  if (map.f == nullptr) return 1;
  std::string line;
  for (int k = 0; k < kCsvColumns && read_map_line(map.f, &line); ++k) {
    CSV_LOG(5, "Parsing line: [%s]", line.c_str());
    int column = map_value(line);
    // A third line of "2" gives k = 2 and column 2, so field[1] becomes 3, the mobile number. When
    // two lines name one column, the later wins.
    if (column >= 1 && column <= kCsvColumns) table->field[column - 1] = k + 1;
  }
  CSV_LOG(5, "Parsed csv_file_column_id: [%d][%d][%d][%d]", table->field[0], table->field[1], table->field[2],
          table->field[3]);
  return 0;
}

namespace {

// Text of an unmapped column gathers in scratch and is dropped.
std::string* target_of(csv_record* r, int field, std::string* scratch) {
  switch (field) {
    case csv_first_name: return &r->first_name;
    case csv_last_name: return &r->last_name;
    case csv_mobile_number: return &r->mobile_number;
    case csv_description: return &r->description;
    default: scratch->clear(); return scratch;
  }
}

void drop_first_and_last(std::string* text) {
  if (text->size() >= 2)
    *text = text->substr(1, text->size() - 2);
  else
    text->clear();
}

}  // namespace

csv_record parse_required_fields(std::string_view line, const csv_column_table& table) {
  csv_record r;
  std::string scratch;
  CSV_LOG(5, "Starting to parse. line: [%.*s]", static_cast<int>(line.size()), line.data());
  int column = 0;
  std::string* text = target_of(&r, table.field[0], &scratch);
  bool quoted = false;
  char previous = '\0';
  for (std::size_t i = 0; i < line.size(); previous = line[i], ++i) {
    const char c = line[i];
    if (c == ',' && !quoted) {
      ++column;
      CSV_LOG(5, "Increment col_count. col_count: %d, csv_file_column_id[%d]: %d ", column, column,
              column < kCsvColumns ? table.field[column] : 0);
      // Must come before the table lookup below, which has only indexes 0 to 3.
      if (column >= kCsvColumns) {
        CSV_LOG(5, "max_csv_cols < col_count");
        break;
      }
      if (!text->empty() && (*text)[0] == '"') {
        CSV_LOG(5, "remove quote");
        drop_first_and_last(text);
      }
      const int field = table.field[column];
      if (field != csv_unused)
        CSV_LOG(5, "Column %d has matching address book field. Address Book Field ID(1-4): %d", column, field);
      else
        CSV_LOG(5, "Column %d not used.", column);
      text = target_of(&r, field, &scratch);
    } else if (c == '"' && !quoted && previous == '"') {
      // In "a""b" the second quote closes the part and the third lands here, adds one quote and
      // reopens it: a"b.
      text->push_back('"');  // two double quotes: one of them is data
      quoted = true;
    } else if (c == '"' && quoted) {
      quoted = false;
      if (i + 2 >= line.size() && !text->empty() && (*text)[0] == '"') drop_first_and_last(text);
    } else if (c == '"') {
      quoted = true;
    } else {
      // Also takes commas inside quotes and the line end, which the import's clean() trims later.
      text->push_back(c);
    }
  }
  CSV_LOG(5, "Finished parsing line. first_name: [%s], last_name: [%s], mobile_number: [%s], description: [%s]",
          r.first_name.c_str(), r.last_name.c_str(), r.mobile_number.c_str(), r.description.c_str());
  return r;
}
