/*
 * Builds the text of a send request, writes it to a fresh file and forms the command that names
 * this file. check_request has to come first, because request_text joins the fields without
 * escaping and a separator inside one would shift those after it. The path from write_request_file
 * then goes to send_command with the same request, since api_id shapes both the file name and the
 * command.
 */
#include "tools/smsctl/request_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/platform.h"

namespace smsctl {
namespace {

// The count covers the separators: "123" and "45" give "NUMBER:11:123^|^45^|^", and an empty list
// gives "NUMBER:0:".
std::string list_field(const char* label, const std::vector<std::string>& items) {
  std::string list;
  for (const std::string& i : items) list += i + "^|^";
  return std::string(label) + std::to_string(list.size()) + ":" + list;
}

bool has_separator(const std::string& s) {
  return s.find("^|^") != std::string::npos || s.find(")|(") != std::string::npos;
}

}  // namespace

std::string check_request(const SendRequest& r) {
  if (r.numbers.empty() && r.contacts.empty() && r.groups.empty())
    return "no recipient: give a NUMBER, --contact NAME or --group GROUP";
  for (const auto* list : {&r.numbers, &r.contacts, &r.groups})
    for (const std::string& item : *list)
      if (has_separator(item)) return "'" + item + "': a recipient cannot contain \"^|^\" or \")|(\"";
  if (has_separator(r.user)) return "the user name cannot contain \"^|^\" or \")|(\"";
  // Only ")|(" is refused here, since "^|^" divides list items and the text is not a list.
  if (r.text.find(")|(") != std::string::npos) return "the text cannot contain \")|(\"";
  return "";
}

std::string request_text(const SendRequest& r) {
  std::vector<std::string> names;
  for (const std::string& c : r.contacts) {
    names.push_back("0");  // no number: the name is looked up in the address book
    names.push_back(c);
  }
  // The length is that of the encoded payload in bytes: "Hi" counts 2 as plain text but 8 as UCS2,
  // "00480069".
  return r.user + ")|(" + r.encoding + ")|(" + std::to_string(r.text.size()) + ")|(" + r.text + ")|(" +
         list_field("NUMBER:", r.numbers) + ")|(" + list_field("NAME:", names) + ")|(" +
         list_field("GROUP:", r.groups);
}

std::string write_request_file(const SendRequest& r, std::string* error) {
  // No "-" before the job's numbers: the server reads them from the first "-" on.
  std::string name = "/tmp/smsreqXXXXXX";
  platform::mkdir_p("/tmp");
  int fd = platform::mkstemp(&name);
  if (fd < 0) {
    *error = std::string("cannot create a request file: ") + std::strerror(errno);
    return "";
  }
  const std::string body = request_text(r);
  bool written = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
  ::close(fd);
  // ID 7 without a priority adds "-7-0-2", priority 3 alone adds "-0-0-3", and with neither the
  // name stays and no rename is needed.
  std::string path = name;
  // The fields of the name: job id, modem index, priority.
  if (!r.api_id.empty()) path += "-" + r.api_id + "-0-" + (r.priority.empty() ? "2" : r.priority);
  else if (!r.priority.empty()) path += "-0-0-" + r.priority;
  // The rename follows the write, so a file under its extended name is already complete.
  if (!written || (path != name && platform::rename(name, path) != 0)) {
    *error = std::string("cannot write the request file: ") + std::strerror(errno);
    platform::unlink(name);
    return "";
  }
  return path;
}

std::string send_command(const SendRequest& r, const std::string& path) {
  return std::string("send-sms ") + (r.api_id.empty() ? "" : "api ") + path;
}

}  // namespace smsctl
