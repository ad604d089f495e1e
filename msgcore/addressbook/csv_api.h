// CSV import and export of the address book. The web interface uploads a
// spreadsheet to /var/run/AddressBook.csv with a column map in
// /var/run/csv_frmt.dat and sends "CSVFILE"; "CSVEXPORT" writes the book to a
// file for download.
#pragma once

#include <string>
#include <string_view>
#include <vector>

constexpr const char* kCsvUploadPath = "/var/run/AddressBook.csv";
constexpr const char* kCsvColumnMapPath = "/var/run/csv_frmt.dat";
constexpr const char* kCsvEmptyMarker = "/var/tmp/csv_empty_err";
constexpr const char* kCsvSpaceMarker = "/var/tmp/csv_lsp_err";

// The widths a CSV field is imported with.
constexpr std::size_t kCsvNameMax = 49;          // first name, space and last name together
constexpr std::size_t kCsvNumberMax = 49;
constexpr std::size_t kCsvDescriptionMax = 199;
constexpr std::size_t kCsvLineMax = 1998;        // longer lines are refused whole

// Address-book fields of the column map.
enum csv_field { csv_unused = 0, csv_first_name = 1, csv_last_name = 2, csv_mobile_number = 3, csv_description = 4 };
constexpr int kCsvColumns = 4;  // only the first four CSV columns can be mapped

// CSV column (0-based) -> the address-book field read from it.
struct csv_column_table {
  int field[kCsvColumns] = {csv_unused, csv_unused, csv_unused, csv_unused};
};

// The fields of one CSV line, whole (the import decides what is too long).
struct csv_record {
  std::string first_name, last_name, mobile_number, description;
};

// Reads /var/run/csv_frmt.dat: line k (from 0) holds the 1-based CSV column of
// field k + 1. 0, or 1 when the map cannot be opened.
int fill_column_locations(csv_column_table* table);
// Splits one CSV line into the mapped fields: "," separates, a double-quoted
// part keeps "," as data, two double quotes stand for one. A fifth column
// ends the parse.
csv_record parse_required_fields(std::string_view line, const csv_column_table& table);

// What an import did, line by line (lines counted from 1).
struct csv_line_note {
  int line;
  std::string why;
};
struct csv_import_report {
  int lines = 0;                        // lines read
  int added = 0;                        // entries added to the address book
  std::vector<csv_line_note> skipped;   // lines not imported (a header among them)
  std::vector<csv_line_note> cut;       // lines imported with a field cut to its width
  const char* rejected_marker = nullptr;  // the whole file refused: the marker made
};

// Validates the whole file, then imports it. 0 when the file was read
// (whatever lines were skipped), 1 when the map or the file could not be
// read, 2 when the file was refused whole (an empty or space-led first name
// or mobile number: the marker file is made and the file emptied).
int parse_csv(const char* path);
int parse_csv(const char* path, csv_import_report* report);
// Writes every entry in index order: a header, then
// "Firstname,Lastname,Description,Phone-Number" lines ended by "\r\n". 0, or
// 1 when the file cannot be written.
int export_csv(const char* path);
// After an import: empties the upload and removes the column map.
void csv_clear_upload();
