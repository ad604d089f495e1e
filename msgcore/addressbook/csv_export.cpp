// The CSV export: a header, then one line per entry in index order, each ended
// by "\r\n". A field that holds a comma, a double quote or a line break is
// written in double quotes (its double quotes doubled), so that the file
// splits back into the same columns in a spreadsheet and in the import; every
// other field is written as it stands.
//
// The file is written beside its place and renamed over it: a reader never
// sees half an export, and a link planted at the path is replaced, not
// followed.
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>

#include "common/platform.h"
#include "msgcore/addressbook/addressbook.h"
#include "msgcore/addressbook/csv_api.h"
#include "msgcore/addressbook/csv_internal.h"

static constexpr const char* kSource = "csv_api";

namespace {

void append_field(std::string* out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out->append(field);
    return;
  }
  out->push_back('"');
  for (char c : field) {
    if (c == '"') out->push_back('"');
    out->push_back(c);
  }
  out->push_back('"');
}

void append_line(std::string* out, std::string_view first, std::string_view last, std::string_view description,
                 std::string_view number) {
  append_field(out, first);
  out->push_back(',');
  append_field(out, last);
  out->push_back(',');
  append_field(out, description);
  out->push_back(',');
  append_field(out, number);
  out->append("\r\n");
}

std::string export_text() {
  std::string out;
  out.reserve(static_cast<std::size_t>(g_addrbook.entry_count) * 64 + 64);
  append_line(&out, "Firstname", "Lastname", "Description", "Phone-Number");
  std::string description;
  addrbook_for_each([&](address_entry& e) {
    std::string_view name = entry_name(e);
    std::size_t space = name.find(' ');
    std::string_view first = name.substr(0, space);
    std::string_view last = space == std::string_view::npos ? std::string_view() : name.substr(space + 1);
    description = e.description();
    for (char& c : description)
      if (c == '\n' || c == '\r') c = ' ';
    append_line(&out, first, last, description, entry_number(e));
    return true;
  });
  return out;
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int export_csv(const char* path) {
  std::string text;
  try {
    text = export_text();
  } catch (const std::bad_alloc&) {
    CSV_LOG(2, "Out of memory while exporting to [%s]", path);
    return 1;
  }
  std::string temp = std::string(path) + "-XXXXXX";
  int fd = platform::mkstemp(&temp);
  if (fd < 0) {
    CSV_LOG(2, "Error opening file for export: [%s]", path);
    return 1;
  }
  bool ok = ::fchmod(fd, 0644) == 0 && write_all(fd, text);
  ok = ::close(fd) == 0 && ok;
  ok = ok && platform::rename(temp, path) == 0;
  if (!ok) {
    platform::unlink(temp);
    CSV_LOG(2, "Error writing export file: [%s]", path);
    return 1;
  }
  CSV_LOG(3, "Exported %d address book entries to [%s]", g_addrbook.entry_count, path);
  return 0;
}
