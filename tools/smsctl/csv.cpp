// smsctl csv: the address book's CSV import and export as the web interface
// does them: the upload and its column map in /var/run, "CSVFILE"; "CSVEXPORT"
// and the file the server names.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "common/platform.h"
#include "tools/common/files.h"
#include "tools/smsctl/actions.h"
#include "tools/smsctl/command_fields.h"
#include "tools/smsctl/json.h"

namespace {

constexpr const char* kUpload = "/var/run/AddressBook.csv";
constexpr const char* kColumnMap = "/var/run/csv_frmt.dat";
// The two markers are how a refusal becomes visible: import removes both before it sends the
// command and looks for them afterwards. Like the two paths above, these are logical paths and are
// resolved through the platform functions.
constexpr const char* kEmptyMarker = "/var/tmp/csv_empty_err";
constexpr const char* kSpaceMarker = "/var/tmp/csv_lsp_err";

constexpr const char* kHelp =
    "Usage: smsctl csv import FILE [--columns FIRST,LAST,NUMBER,DESCRIPTION]\n"
    "       smsctl csv export FILE\n"
    "\n"
    "import: puts FILE where the web interface puts an upload (/var/run/AddressBook.csv)\n"
    "with its column map (/var/run/csv_frmt.dat), sends \"CSVFILE\" and says how many\n"
    "contacts the address book gained. --columns gives the CSV column (1 to 4; 0:\n"
    "not in the file) of the first name, the last name, the mobile number and the\n"
    "description; the default 1,2,4,3 is the layout that export writes, so an\n"
    "exported file imports as it is. Lines whose number has no digit (a header\n"
    "line) and contacts the book already holds are passed over. The server refuses\n"
    "the whole file when a first name or a number is empty or begins with a blank.\n"
    "\n"
    "export: sends \"CSVEXPORT\" and copies the file the server wrote\n"
    "(Firstname,Lastname,Description,Phone-Number lines) to FILE; '-' is standard\n"
    "output.\n"
    "\n"
    "Exit status 0 done, 1 the server refused the file or did not answer, 2 usage\n"
    "error (FILE cannot be read, a wrong column map).\n";

// "1,2,4,3" -> the map's four lines; "" when usable, else why not.
std::string read_columns(const std::string& text, std::string* map) {
  // The columns stay in the option's order: first name, last name, number, description. An empty
  // text yields no item at all and is turned down by the count check below.
  std::istringstream in(text);
  std::string item;
  int columns[4], n = 0;
  while (std::getline(in, item, ',')) {
    // An item must be one character from 0 to 4, so "10" and " 2" both fail. The test for n == 4
    // comes first, so a fifth item returns before it could be stored past the end of the array.
    if (n == 4 || item.size() != 1 || item[0] < '0' || item[0] > '4')
      return "--columns: '" + text + "' is not four columns from 0 to 4 (FIRST,LAST,NUMBER,DESCRIPTION)";
    columns[n++] = item[0] - '0';
  }
  if (n != 4) return "--columns: '" + text + "' is not four columns from 0 to 4 (FIRST,LAST,NUMBER,DESCRIPTION)";
  if (columns[0] == 0 || columns[2] == 0) return "--columns: the first name and the number must have a column";
  // Zeros are left out of the comparison, since both the last name and the description may be
  // missing: "1,0,2,0" passes, while "1,2,1,3" is refused because column 1 is given twice.
  for (int i = 0; i < 4; ++i)
    for (int k = i + 1; k < 4; ++k)
      if (columns[i] != 0 && columns[i] == columns[k]) return "--columns: column " + std::to_string(columns[i]) +
                                                              " is given twice";
  // The map is filled only after every check has passed, so a refused text leaves it as it was.
  // "1,2,4,3" becomes "1\n2\n4\n3\n".
  for (int c : columns) *map += std::to_string(c) + "\n";
  return "";
}

// Replaces the whole content of a file. O_NOFOLLOW makes the open fail when the last part of the
// path is a symbolic link, and a write that takes fewer bytes than given counts as a failure. The
// mode 0644 matters only when the file is created.
bool write_logical(const std::string& logical, const std::string& content, std::string* error) {
  int fd = platform::open(logical, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  if (!ok) *error = "cannot write " + platform::real_path(logical) + ": " + std::strerror(errno);
  if (fd >= 0) ::close(fd);
  return ok;
}

// Asks the server for the size of the address book. It returns false, with the count untouched,
// when the question fails; a reply that does not begin with a number counts as 0.
bool entry_count(const smsctl::Invocation& call, long long* count) {
  smsctl::ServerReply r;
  if (!smsctl::ask(call, "get-sms total-entries " + smsctl::fields({"phone_book"}), &r)) return false;
  *count = std::atoll(r.reply.c_str());
  return true;
}

// The column map and FILE are both checked, and FILE is read into memory, before the server is
// asked anything, so a usage error changes nothing.
int import(smsctl::Invocation& call, const std::vector<std::string>& args) {
  std::string map;
  std::string why = read_columns(call.args.get("--columns", "1,2,4,3"), &map);
  if (!why.empty()) return call.usage_error(why);
  std::ifstream in(args[0], std::ios::binary);
  if (!in) return call.usage_error("FILE '" + args[0] + "' cannot be read: " + std::strerror(errno));
  std::ostringstream content;
  content << in.rdbuf();
  long long before, after;
  // The count has to be taken before the import, because the gain is worked out from the
  // difference. When it fails, neither the markers nor the upload have been touched.
  if (!entry_count(call, &before)) return 1;
  // A marker left standing would make the check after the command report a refusal for an import
  // that worked.
  platform::unlink(kEmptyMarker);  // left from an earlier import
  platform::unlink(kSpaceMarker);
  std::string error;
  // Both files must be in place before the command is sent, as it carries neither a path nor a
  // map. If the upload cannot be written, the map is not attempted.
  if (!write_logical(kUpload, content.str(), &error) || !write_logical(kColumnMap, map, &error))
    return smsctl::refuse(call, error);
  smsctl::ServerReply r;
  if (!smsctl::ask(call, "CSVFILE", &r) || !entry_count(call, &after)) return 1;
  // The outcome is read from the markers, not from the text of the reply. If both exist, the empty
  // field is the one reported.
  const char* refused = platform::exists(kEmptyMarker)   ? "a first name or a number is empty"
                        : platform::exists(kSpaceMarker) ? "a first name or a number begins with a blank"
                                                         : nullptr;
  if (refused != nullptr) return smsctl::refuse(call, std::string("the server refused the file: ") + refused +
                                                          "; nothing imported");
  // With 120 contacts before and 123 after, 3 were added. Lines that were passed over do not show
  // up in this number, so it can be lower than the number of lines in FILE.
  const long long added = after - before;
  if (call.context.json) {
    std::printf("%s\n", smsctl::JsonObject().boolean("done", true).number("added", added).number("contacts", after)
                            .str().c_str());
  } else {
    std::printf("imported %lld contact%s; the address book holds %lld\n", added, added == 1 ? "" : "s", after);
  }
  return 0;
}

int export_to(smsctl::Invocation& call, const std::vector<std::string>& args) {
  smsctl::ServerReply r;
  if (!smsctl::ask(call, "CSVEXPORT", &r)) return 1;
  std::string content;
  // A good reply is the logical path of the file the server wrote. A reply starting with "ERROR"
  // and a path that cannot be read end the same way, with the reply shown to the user.
  if (r.reply.compare(0, 5, "ERROR") == 0 || !tools::read_logical_file(r.reply, &content))
    return smsctl::refuse(call, "refused by the server: " + r.reply);
  // Contacts are counted by line ends, less one for the header line: five line ends give 4
  // contacts. A file with no line end gives 0 instead of -1.
  const size_t lines = static_cast<size_t>(std::count(content.begin(), content.end(), '\n'));
  const long long contacts = lines > 0 ? static_cast<long long>(lines) - 1 : 0;
  // Standard output then carries the CSV alone: neither the summary nor the JSON object is
  // printed, even with --json.
  if (args[0] == "-") {
    std::fwrite(content.data(), 1, content.size(), stdout);
    return 0;
  }
  std::ofstream out(args[0], std::ios::binary | std::ios::trunc);
  out << content;
  // Closing flushes the buffered data, so a late write error, such as a full disk, sets the
  // stream's state before it is tested.
  out.close();
  if (!out) return smsctl::refuse(call, "cannot write '" + args[0] + "': " + std::strerror(errno));
  if (call.context.json) {
    std::printf("%s\n", smsctl::JsonObject().boolean("done", true).text("file", args[0]).text("server_file", r.reply)
                            .number("contacts", contacts).str().c_str());
  } else {
    std::printf("exported %lld contact%s to %s\n", contacts, contacts == 1 ? "" : "s", args[0].c_str());
  }
  return 0;
}

int run_csv(smsctl::Invocation& call) {
  // The two numbers at the end of a row bound the argument count; the handlers rely on them when
  // they read args[0] without a check of their own.
  static const std::vector<smsctl::Action> actions = {
      {"import", "FILE", {"--columns"}, import, 1, 1},
      {"export", "FILE", {}, export_to, 1, 1},
  };
  return smsctl::run_action(call, actions);
}

// Built during static initialization, before main runs, so that main can find the command by its
// name without referring to this code.
const smsctl::Registration registration({"csv", "import or export the address book as CSV", kHelp,
                                          {{"--columns", "FIRST,LAST,NUMBER,DESCRIPTION"}}, run_csv});

}  // namespace
