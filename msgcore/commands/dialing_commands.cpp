// The international-dialing rule: /var/config/international_dialing holds
// "int-dialing=enable|disable" and "max-digits=<n>"; the limit in force (0: no
// limit) is sent to every modem process.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/scoped_file.h"
#include "msgcore/addressbook/addressbook.h"
#include "msgcore/commands/command_handlers.h"
#include "msgcore/core/sockets.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/core/state.h"

static constexpr const char* kSource = "Parse_Cgi";

namespace {

constexpr const char* kDialingFile = "/var/config/international_dialing";
constexpr std::string_view kDialingKey = "int-dialing";
constexpr std::string_view kMaxDigitsKey = "max-digits";

// The file's lines, each with its line break (the last one may lack it).
bool read_lines(std::vector<std::string>* lines) {
  ScopedFile in(platform::fopen(kDialingFile, "r"));
  if (in.f == nullptr) return false;
  char* buf = nullptr;
  size_t cap = 0;
  // getline() reuses and enlarges one buffer, so each line is copied out and the buffer is freed
  // once, after the loop.
  for (ssize_t n; (n = ::getline(&buf, &cap, in.f)) > 0;) lines->emplace_back(buf, static_cast<size_t>(n));
  std::free(buf);
  // The loop ends alike at end of file and on a read error; only the latter fails. An empty file
  // succeeds with no lines.
  return !std::ferror(in.f);
}

// The new text next to the file, then renamed over it in one step.
bool replace_file(const std::string& text) {
  // The temporary file sits in the same directory because rename() replaces a file in one step
  // only within one file system.
  std::string temp = std::string(kDialingFile) + ".XXXXXX";
  int fd = platform::mkstemp(&temp);
  if (fd < 0) return false;
  // A short write counts as a failure, so a truncated text is never renamed over the settings.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close() stands first in the condition so that the descriptor is closed even after a failed
  // write.
  ok = ::close(fd) == 0 && ok;
  if (ok && platform::rename(temp, kDialingFile) == 0) return true;
  platform::unlink(temp);
  return false;
}

// The key may stand anywhere in the line, not just at its start.
bool contains(const std::string& line, std::string_view key) { return line.find(key) != std::string::npos; }

void tell_modems(int limit) {
  std::string command = "cmd set_international_num_dial " + std::to_string(limit);
  // Modems are numbered from 1 up to and including modem_count.
  for (int modem = 1; modem <= g_srv.modem_count; ++modem) send_cmd_to_mdmlink(command.c_str(), modem);
}

// "enable" or "disable" for the dialing line; disabling also sets every
// max-digits line to 0. A file without the line gets it appended.
std::string rewrite(const std::vector<std::string>& lines, bool dialing, std::string_view value) {
  const std::string_view key = dialing ? kDialingKey : kMaxDigitsKey;
  const std::string line_wanted =
      std::string(key) + "=" + (dialing ? std::string(value) : std::to_string(command_number(value))) + "\n";
  std::string text;
  bool found = false;
  for (const std::string& line : lines) {
    // Disabling turns "int-dialing=enable" and "max-digits=12" into "int-dialing=disable" and
    // "max-digits=0"; enabling leaves the max-digits lines as they are.
    if (contains(line, key)) {
      text += line_wanted;
      found = true;
    } else if (dialing && value == "disable" && contains(line, kMaxDigitsKey)) {
      text += "max-digits=0\n";
    } else {
      text += line;
    }
  }
  if (!found) {
    // Without this, the appended line would run on from a last line that lacks its line break.
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += line_wanted;
  }
  return text;
}

}  // namespace

std::string get_international_dialing(CommandFields& f) {
  std::optional<std::string_view> field = f.field();
  const bool dialing = field && *field == "dialing";
  if (!dialing && !(field && *field == kMaxDigitsKey)) return "ERROR";
  std::vector<std::string> lines;
  if (!read_lines(&lines)) return "ERROR";
  for (const std::string& line : lines) {
    // The first line holding the key decides the reply; later ones are not looked at.
    if (!contains(line, dialing ? kDialingKey : kMaxDigitsKey)) continue;
    if (!dialing) {
      int digits = 0;
      // The pattern has to match from the start of the line; otherwise the reply is "0".
      if (std::sscanf(line.c_str(), "max-digits=%d", &digits) != 1) digits = 0;
      return std::to_string(digits);
    }
    std::size_t at = line.find("int-dialing=");
    // 12 is the length of "int-dialing="; the next line then cuts the value at the first blank or
    // line break.
    std::string value = at == std::string::npos ? "" : line.substr(at + 12);
    value = value.substr(0, value.find_first_of(" \t\r\n"));
    if (value == "enable") return "checked";
    // Reading also has an effect: any value but "enable" clears the limit in memory, with nothing
    // sent to the modems.
    g_srv.international_dialing_limit = 0;
    return "";
  }
  return dialing ? std::string(result_text) : "0";
}

std::string add_international_dialing(CommandFields& f) {
  std::optional<std::string_view> field = f.field(), value;
  if (field) value = f.field();
  if (!value) return "ERROR";
  const bool dialing = *field == "dialing";
  const bool valid = dialing ? (*value == "enable" || *value == "disable")
                             : (*field == kMaxDigitsKey && is_decimal(*value));
  std::vector<std::string> lines;
  // The checks run left to right, so an invalid command touches no file, and a settings file that
  // cannot be read is an error rather than created. The limit in memory changes only once the new
  // file is in place.
  if (!valid || !read_lines(&lines) || !replace_file(rewrite(lines, dialing, *value))) {
    SLOG_D(3, "International dialing not changed");
    return "ERROR";
  }
  if (!dialing) g_srv.international_dialing_limit = command_number(*value);
  if (dialing && *value == "disable") g_srv.international_dialing_limit = 0;
  // Enabling changes no limit; it sends the modems the one already in force.
  tell_modems(g_srv.international_dialing_limit);
  return "SUCCESS";
}
