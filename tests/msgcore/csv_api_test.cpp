// CSV import and export: the column map, the splitting of lines, the two
// passes of the import with their markers, every refused line reported, the
// export's layout, and round trips (20,000 contacts among them).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "common/logging.h"
#include "msgcore/addressbook/csv_api.h"
#include "tests/msgcore/addressbook_fixture.h"

namespace {

const char* kUpload = kCsvUploadPath;

class CsvTest : public AddrbookTest {
 protected:
  void SetUp() override {
    AddrbookTest::SetUp();
    platform::mkdir_p("/var/run");
    quiet();
  }
  void TearDown() override {
    logger_reset_for_tests();
    AddrbookTest::TearDown();
  }
  // Only level-1 lines: an import logs a line per entry.
  void quiet() {
    write_file("/var/config/general_conf", "log_level=1\n");
    logger_reset_for_tests();
  }
  static void map(const std::string& lines) { write_file(kCsvColumnMapPath, lines); }
  // The layout of the export: first name, last name, description, number.
  static void export_map() { map("1\n2\n4\n3\n"); }
  int import(const std::string& csv, csv_import_report* report) {
    write_file(kUpload, csv);
    return parse_csv(kUpload, report);
  }
  static std::vector<int> lines_of(const std::vector<csv_line_note>& notes) {
    std::vector<int> out;
    for (const auto& n : notes) out.push_back(n.line);
    return out;
  }
  // (name, number, description) of every entry in index order.
  static std::vector<std::tuple<std::string, std::string, std::string>> entries() {
    std::vector<std::tuple<std::string, std::string, std::string>> out;
    addrbook_for_each([&](address_entry& e) {
      out.emplace_back(entry_name(e), entry_number(e), e.description());
      return true;
    });
    return out;
  }
};

struct MapCase {
  const char* text;
  std::vector<int> fields;  // field of CSV columns 1-4
};

TEST_F(CsvTest, ColumnMap) {
  const std::vector<MapCase> cases = {
      {"1\n2\n3\n4\n", {1, 2, 3, 4}},
      {"2\n1\n4\n3\n", {2, 1, 4, 3}},     // first names from column 2, last names from 1, ...
      {"0\n2\n3\n4\n", {0, 2, 3, 4}},     // first name not in the file
      {"-1\n5\n1\n", {3, 0, 0, 0}},       // negative, beyond column 4, a missing line
      {"x\n 2\n3abc\n4", {0, 2, 3, 4}},   // read as numbers are read; no final line end
      {"4\n4\n", {0, 0, 0, 2}},           // the later field takes the column
      {"1\n2\n3\n4\n1\n", {1, 2, 3, 4}},  // a fifth line names no field
      {"", {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    map(c.text);
    csv_column_table table;
    table.field[0] = 9;
    ASSERT_EQ(fill_column_locations(&table), 0) << c.text;
    EXPECT_EQ(std::vector<int>(table.field, table.field + 4), c.fields) << c.text;
  }
  platform::unlink(kCsvColumnMapPath);
  csv_column_table table;
  EXPECT_EQ(fill_column_locations(&table), 1);
}

struct LineCase {
  const char* line;
  csv_record expect;
};

TEST_F(CsvTest, SplittingOneLine) {
  csv_column_table identity;
  for (int i = 0; i < 4; ++i) identity.field[i] = i + 1;
  const std::vector<LineCase> cases = {
      {"Ann,Lee,0171,a note\r\n", {"Ann", "Lee", "0171", "a note\r\n"}},
      {"\"Lee, Ann\",x,1,d", {"Lee, Ann", "x", "1", "d"}},                   // a quoted comma is data
      {"\"say \"\"hi\"\"\",b,1,d", {"say \"hi\"", "b", "1", "d"}},           // doubled quotes: one
      {"a,b,1,d,fifth,sixth", {"a", "b", "1", "d"}},                        // a fifth column ends it
      {"a,b", {"a", "b", "", ""}},                                           // missing columns
      {"\"\",b,1,\"\"", {"", "b", "1", ""}},                                 // empty quoted cells
      {",,,", {"", "", "", ""}},
      {"a,b,1,\"ends quoted\"\r\n", {"a", "b", "1", "ends quoted\r\n"}},
  };
  for (const auto& c : cases) {
    csv_record r = parse_required_fields(c.line, identity);
    EXPECT_EQ(r.first_name, c.expect.first_name) << c.line;
    EXPECT_EQ(r.last_name, c.expect.last_name) << c.line;
    EXPECT_EQ(r.mobile_number, c.expect.mobile_number) << c.line;
    EXPECT_EQ(r.description, c.expect.description) << c.line;
  }
  // Columns mapped elsewhere, and a column mapped to no field.
  csv_column_table swapped;
  swapped.field[0] = csv_last_name;
  swapped.field[1] = csv_first_name;
  swapped.field[2] = csv_unused;
  swapped.field[3] = csv_mobile_number;
  csv_record r = parse_required_fields("Lee,Ann,dropped,0171", swapped);
  EXPECT_EQ(r.first_name, "Ann");
  EXPECT_EQ(r.last_name, "Lee");
  EXPECT_EQ(r.mobile_number, "0171");
  EXPECT_EQ(r.description, "");
}

TEST_F(CsvTest, ImportWithQuotesCommasAndAHeader) {
  export_map();
  csv_import_report report;
  ASSERT_EQ(import("Firstname,Lastname,Description,Phone-Number\r\n"
                   "Ann,Lee,\"Berlin, Mitte\",0171\r\n"
                   "\"Bob\",,\"a \"\"quoted\"\" word\",+49 30 1\r\n"
                   "\r\n"
                   "Cy,Dee,plain,0172",
                   &report),
            0);
  EXPECT_EQ(report.added, 3);
  EXPECT_EQ(report.lines, 5);
  EXPECT_EQ(lines_of(report.skipped), (std::vector<int>{1}));  // the header: no digit
  EXPECT_EQ(report.skipped[0].why, "no digit in the mobile number");
  EXPECT_EQ(entries(), (std::vector<std::tuple<std::string, std::string, std::string>>{
                           {"Ann Lee", "0171", "Berlin, Mitte"},
                           {"Bob", "+49 30 1", "a  quoted  word"},  // no trailing space; quotes become spaces
                           {"Cy Dee", "0172", "plain"},
                       }));
  EXPECT_EQ(report.rejected_marker, nullptr);
}

TEST_F(CsvTest, EmptyFileAndHeaderOnly) {
  export_map();
  csv_import_report report;
  EXPECT_EQ(import("", &report), 0);
  EXPECT_EQ(report.lines, 0);
  EXPECT_EQ(report.added, 0);
  EXPECT_EQ(import("Firstname,Lastname,Description,Phone-Number\r\n", &report), 0);
  EXPECT_EQ(report.added, 0);
  EXPECT_EQ(lines_of(report.skipped), (std::vector<int>{1}));
  EXPECT_EQ(g_addrbook.entry_count, 0);
}

struct RefusedFileCase {
  const char* map;
  const char* csv;
  const char* marker;
};

// An empty or space-led first name or mobile number anywhere refuses the
// whole file before anything is added: the marker is made, the upload emptied.
TEST_F(CsvTest, WholeFileRefused) {
  const std::vector<RefusedFileCase> cases = {
      {"1\n2\n4\n3\n", "Ann,Lee,d,0171\r\nBob,Lee,d\r\n", kCsvEmptyMarker},          // a missing column
      {"1\n2\n4\n3\n", "Ann,Lee,d,0171\r\n,Lee,d,0172\r\n", kCsvEmptyMarker},        // no first name
      {"1\n2\n4\n3\n", "Ann,Lee,d,0171\r\n Bob,Lee,d,0172\r\n", kCsvSpaceMarker},    // space-led name
      {"1\n2\n3\n4\n", "Ann,Lee, 0171,d\r\n", kCsvSpaceMarker},                      // space-led number
      {"0\n2\n4\n3\n", "Ann,Lee,d,0171\r\n", kCsvEmptyMarker},                       // first name unmapped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.csv);
    platform::unlink(kCsvEmptyMarker);
    platform::unlink(kCsvSpaceMarker);
    map(c.map);
    csv_import_report report;
    EXPECT_EQ(import(c.csv, &report), 2);
    EXPECT_STREQ(report.rejected_marker, c.marker);
    EXPECT_TRUE(file_exists(c.marker));
    EXPECT_EQ(read_file(kUpload), "");
    EXPECT_EQ(g_addrbook.entry_count, 0);
  }
}

// Fields longer than their buffers never overrun: a name or description is
// cut to its width, a number too long is not guessed at, an over-long line is
// one line refused whole; the address book's own refusals are reported too.
TEST_F(CsvTest, EveryRefusedLineIsReported) {
  export_map();
  const std::string long_first(40, 'F'), long_last(30, 'L'), long_desc(250, 'd');
  std::string csv;
  csv += "Ann,Lee,ok,0171\r\n";                                                  // 1
  csv += long_first + "," + long_last + ",ok,0172\r\n";                          // 2 name cut
  csv += "Cy,Dee," + long_desc + ",0173\r\n";                                    // 3 description cut
  csv += "Dan,Eve,ok," + std::string(50, '9') + "\r\n";                          // 4 number too long
  csv += "Eva,Fox," + std::string(2100, 'x') + ",0174\r\n";                      // 5 line too long
  csv += "Ann,Lee,again,0171\r\n";                                               // 6 duplicate
  csv += "Gil,Hay,ends in ^|,0175\r\n";                                          // 7 framing
  csv += "Ida,Ive,no number,none\r\n";                                           // 8 no digit
  csv += "Jo,,,0176\r\n";                                                        // 9
  csv_import_report report;
  ASSERT_EQ(import(csv, &report), 0);
  EXPECT_EQ(report.lines, 9);
  EXPECT_EQ(report.added, 4);
  EXPECT_EQ(lines_of(report.skipped), (std::vector<int>{4, 5, 6, 7, 8}));
  std::vector<std::string> why;
  for (const auto& s : report.skipped) why.push_back(s.why);
  EXPECT_EQ(why, (std::vector<std::string>{
                     "mobile number longer than 49 characters",
                     "line longer than 1998 characters",
                     "refused by the address book: ERROR:Duplicates exits already",
                     "refused by the address book: ERROR:Description may not contain ^|^ or end with ^|",
                     "no digit in the mobile number",
                 }));
  EXPECT_EQ(lines_of(report.cut), (std::vector<int>{2, 3}));
  const std::string cut_name = (long_first + " " + long_last).substr(0, 49);
  EXPECT_NE(addrbook_find_entry(addrbook_find_key(cut_name), "0172"), nullptr);
  EXPECT_EQ(addrbook_find_entry(addrbook_find_key("Cy Dee"), "0173")->description(), std::string(199, 'd'));
  EXPECT_NE(addrbook_find_entry(addrbook_find_key("Jo"), "0176"), nullptr);  // no trailing space
  EXPECT_EQ(addrbook_find_key("Eva Fox"), nullptr);
}

TEST_F(CsvTest, ImportInNumberOrderKeysByNumber) {
  g_addrbook.sort_by_number = 1;
  export_map();
  csv_import_report report;
  ASSERT_EQ(import("Ann,Lee,d,0171\r\n", &report), 0);
  ASSERT_NE(addrbook_find_key("0171"), nullptr);
  EXPECT_NE(addrbook_find_entry(addrbook_find_key("0171"), "Ann Lee"), nullptr);
}

TEST_F(CsvTest, MissingMapOrFile) {
  csv_import_report report;
  write_file(kUpload, "Ann,Lee,d,0171\r\n");
  EXPECT_EQ(parse_csv(kUpload, &report), 1);  // no column map
  export_map();
  EXPECT_EQ(parse_csv("/var/run/none.csv", &report), 1);
  EXPECT_EQ(g_addrbook.entry_count, 0);
}

// The upload comes from outside: a link or a pipe at its place is not opened
// (a pipe would hold the server up), and is not emptied afterwards.
TEST_F(CsvTest, OnlyARegularFileIsRead) {
  export_map();
  write_file("/var/config/api.conf", "Ann,Lee,d,0171\r\n");
  ASSERT_EQ(::symlink(platform::real_path("/var/config/api.conf").c_str(), platform::real_path(kUpload).c_str()), 0);
  csv_import_report report;
  EXPECT_EQ(parse_csv(kUpload, &report), 1);
  csv_clear_upload();
  EXPECT_EQ(read_file("/var/config/api.conf"), "Ann,Lee,d,0171\r\n");
  EXPECT_FALSE(file_exists(kCsvColumnMapPath));
  platform::unlink(kUpload);
  export_map();
  ASSERT_EQ(::mkfifo(platform::real_path(kUpload).c_str(), 0600), 0);
  EXPECT_EQ(parse_csv(kUpload, &report), 1);
  EXPECT_EQ(g_addrbook.entry_count, 0);
}

TEST_F(CsvTest, ExportLayout) {
  addrbook_add_entry("Ann Lee", "0171", "two\nlines\r\nhere");
  addrbook_add_entry("Bob", "0172", "");
  addrbook_add_entry("Cy van Dee", "0173", "Berlin, Mitte");
  addrbook_add_entry("Dan \"D\"", "0174", "x");
  ASSERT_EQ(export_csv("/var/run/QZ_Address_Book.csv"), 0);
  EXPECT_EQ(read_file("/var/run/QZ_Address_Book.csv"),
            "Firstname,Lastname,Description,Phone-Number\r\n"
            "Ann,Lee,two lines  here,0171\r\n"
            "Bob,,,0172\r\n"
            "Cy,van Dee,\"Berlin, Mitte\",0173\r\n"
            "Dan,\"\"\"D\"\"\",x,0174\r\n");
}

TEST_F(CsvTest, ExportReplacesALinkInsteadOfWritingThroughIt) {
  write_file("/var/config/api.conf", "keep\n");
  ASSERT_EQ(::symlink(platform::real_path("/var/config/api.conf").c_str(),
                      platform::real_path("/var/run/QZ_Address_Book.csv").c_str()),
            0);
  addrbook_add_entry("Ann", "1", "");
  ASSERT_EQ(export_csv("/var/run/QZ_Address_Book.csv"), 0);
  EXPECT_EQ(read_file("/var/config/api.conf"), "keep\n");
  EXPECT_EQ(read_file("/var/run/QZ_Address_Book.csv"), "Firstname,Lastname,Description,Phone-Number\r\nAnn,,,1\r\n");
  EXPECT_EQ(export_csv("/var/nowhere/x.csv"), 1);
}

// Export, empty the book, import the export with the export's map: the same
// names, numbers and descriptions, at 20,000 contacts, commas included.
TEST_F(CsvTest, RoundTripOfTwentyThousandContacts) {
  for (int order = 0; order < 2; ++order) {
    addrbook_clear();
    g_addrbook.sort_by_number = order;
    char name[40], number[20];
    for (int i = 0; i < kMaxEntries; ++i) {
      std::snprintf(name, sizeof name, i % 7 ? "Name%05d Family %d" : "Solo%05d", i, i % 13);
      std::snprintf(number, sizeof number, "+49%010d", i * 7919 % 1000000007);
      std::string description = i % 5 == 0 ? "" : i % 5 == 1 ? "Berlin, Mitte" : "note " + std::to_string(i);
      ASSERT_NE(order ? addrbook_add_entry(number, name, description) : addrbook_add_entry(name, number, description),
                nullptr);
    }
    const auto before = entries();
    ASSERT_EQ(export_csv("/var/run/QZ_Address_Book.csv"), 0);
    const std::string exported = read_file("/var/run/QZ_Address_Book.csv");
    addrbook_clear();
    export_map();
    csv_import_report report;
    ASSERT_EQ(import(exported, &report), 0);
    EXPECT_EQ(report.added, kMaxEntries);
    EXPECT_EQ(lines_of(report.skipped), (std::vector<int>{1}));  // the header
    EXPECT_TRUE(report.cut.empty());
    EXPECT_EQ(entries(), before) << "order " << order;
  }
}

// Every line of the module names it as its source, in the layout of the
// server's other lines.
TEST_F(CsvTest, LogLinesNameTheModule) {
  write_file("/var/config/general_conf", "log_level=3\n");
  logger_reset_for_tests();
  export_map();
  csv_import_report report;
  testing::internal::CaptureStderr();
  import("Ann,Lee,d,0171\r\nBo,,,none\r\n", &report);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("csv_api: "), std::string::npos) << err;
  EXPECT_NE(err.find(": parse_csv: "), std::string::npos) << err;
  EXPECT_NE(err.find("Adding Addressbook entry: name: [Ann Lee], number: [0171], desc: [d]"), std::string::npos);
  EXPECT_NE(err.find("Error! Mobile number not valid, skipping entry. Mobile number: [none\r\n]"), std::string::npos);
  EXPECT_NE(err.find("Line 2 not imported: no digit in the mobile number."), std::string::npos);
  EXPECT_EQ(err.find("debug: csv_api"), std::string::npos);
  quiet();
}

}  // namespace
