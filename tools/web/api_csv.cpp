// CSV import and export of the address book: the upload goes to
// /var/run/AddressBook.csv with its column map /var/run/csv_frmt.dat and the
// command "CSVFILE"; the gateway leaves a marker under /var/tmp when it
// rejects the file. "CSVEXPORT" answers with the path of the export.
#include "common/platform.h"
#include "tools/web/charset.h"
#include "tools/web/files.h"
#include "tools/web/routes.h"

namespace web {
namespace {

constexpr const char* kUpload = "/var/run/AddressBook.csv";
constexpr const char* kColumnMap = "/var/run/csv_frmt.dat";
constexpr const char* kEmptyMarker = "/var/tmp/csv_empty_err";
constexpr const char* kSpaceMarker = "/var/tmp/csv_lsp_err";
constexpr size_t kUploadMax = 8 * 1024 * 1024;
const char* const kColumns[] = {"col_first", "col_last", "col_number", "col_description"};

std::string part(const httplib::Request& req, const char* name) {
  return req.has_file(name) ? req.get_file_value(name).content : "";
}

// The upload in the gateway's Latin-1: UTF-8 text (with or without its byte
// order mark) is converted; other bytes are taken as Latin-1 already.
bool upload_latin1(std::string content, std::string* out, std::string* error) {
  if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) content.erase(0, 3);
  if (utf8_to_latin1(content, out)) return true;
  std::string ignored;
  if (utf8_to_ucs2_hex(content, &ignored)) {
    *error = "The file holds characters that the gateway's character set (ISO-8859-1) cannot store";
    return false;
  }
  *out = content;
  return true;
}

// The column map: one line per address-book field, the CSV column (1-4) it is
// in, 0 for none.
bool column_map(const httplib::Request& req, std::string* map, std::string* error) {
  for (const char* name : kColumns) {
    std::string v = part(req, name);
    if (v.empty()) v = "0";
    if (v.size() != 1 || v[0] < '0' || v[0] > '4') {
      *error = "Each field's column must be 1 to 4, or 0 when the file does not have it";
      return false;
    }
    *map += v + "\n";
  }
  if (map->compare(0, 1, "0") == 0 || map->compare(4, 1, "0") == 0) {
    *error = "The first name and the mobile number must come from a column";
    return false;
  }
  return true;
}

long contact_count(const App& app) {
  Reply r = app.link.command("get-sms total-entries phone_book^|^");
  if (!r.answered || r.text.empty() || r.text.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stol(r.text);
}

void import_csv(const App& app, const httplib::Request& req, httplib::Response& res) {
  std::string csv, map, error;
  if (!req.has_file("file") || req.get_file_value("file").content.empty())
    return send_error(res, 400, "Choose a CSV file to import");
  if (req.get_file_value("file").content.size() > kUploadMax) return send_error(res, 400, "The file is too large");
  if (!upload_latin1(req.get_file_value("file").content, &csv, &error) || !column_map(req, &map, &error))
    return send_error(res, 400, error);
  platform::unlink(kEmptyMarker);
  platform::unlink(kSpaceMarker);
  platform::mkdir_p("/var/run");
  if (!write_file(kUpload, csv) || !write_file(kColumnMap, map))
    return send_error(res, 500, "The upload could not be written to /var/run");
  const long before = contact_count(app);
  Reply r = app.link.command("CSVFILE");
  if (!r.answered || !r.text.empty()) return send_error(res, 502, reply_problem(r, "importing the file"));
  if (platform::exists(kEmptyMarker))
    return send_error(res, 400, "Nothing was imported: a first name or a mobile number in the file is empty");
  if (platform::exists(kSpaceMarker))
    return send_error(res, 400, "Nothing was imported: a first name or a mobile number in the file starts with a space");
  const long after = contact_count(app);
  Json j;
  j.begin_object().value("ok", true).value("before", before).value("after", after);
  send_json(res, j.end_object());
}

void export_csv(const App& app, httplib::Response& res) {
  Reply r = app.link.command("CSVEXPORT");
  // The export is one of the gateway's run-time files; nothing else is read.
  if (!r.answered || r.text.compare(0, 9, "/var/run/") != 0 || r.text.find("..") != std::string::npos)
    return send_error(res, 502, reply_problem(r, "exporting the address book"));
  std::string content;
  if (!read_file(r.text, &content)) return send_error(res, 502, "The gateway's export file " + r.text + " is missing");
  res.set_header("Content-Disposition", "attachment; filename=\"AddressBook.csv\"");
  res.set_content(latin1_to_utf8(content), "text/csv; charset=utf-8");
}

}  // namespace

void add_csv_routes(httplib::Server& s, const App& app) {
  s.Post("/api/csv/import", [&app](const httplib::Request& q, httplib::Response& r) { import_csv(app, q, r); });
  s.Get("/api/csv/export", [&app](const httplib::Request&, httplib::Response& r) { export_csv(app, r); });
}

}  // namespace web
