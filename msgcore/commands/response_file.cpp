/*
 * Writes a command's listing through a stdio stream and turns the outcome into the reply. One
 * flag, shared by the whole process, links the listing to the command around it: begin_response
 * clears it, a successful open sets it, and end_response empties the file if it is still clear.
 * Write errors are remembered until finish.
 */
#include "msgcore/commands/response_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/platform.h"
#include "msgcore/addressbook/addressbook.h"
#include "msgcore/commands/command_tokens.h"
#include "msgcore/core/srvlog.h"

static constexpr const char* kSource = "Parse_Cgi";

namespace {

bool g_written = false;  // by the current command

// The end of what was written is the end of the file.
bool cut_to_written(std::FILE* f) {
  // ftell includes bytes still in the buffer; the flush brings them into the file before the cut
  // and reveals a failed write.
  long end = std::ftell(f);
  return end >= 0 && std::fflush(f) == 0 && ::ftruncate(fileno(f), end) == 0;
}

}  // namespace

void begin_response() { g_written = false; }

void end_response() {
  if (g_written) return;
  int fd = platform::open(kResponseFile, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (::ftruncate(fd, 0) != 0) SLOG_D(3, "Cannot empty [%s]", kResponseFile);
  ::close(fd);
}

// Does its work only when finish was not called, for finish clears file_.
ResponseFile::~ResponseFile() {
  if (file_ == nullptr) return;
  cut_to_written(file_);
  std::fclose(file_);
}

bool ResponseFile::open() {
  int fd = platform::open(kResponseFile, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  file_ = ::fdopen(fd, "w");  // "w" on a descriptor does not empty the file
  if (file_ == nullptr) {
    ::close(fd);
    return false;
  }
  g_written = true;
  return true;
}

void ResponseFile::put(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) failed_ = true;
}

void ResponseFile::entry(const address_entry& e) {
  const std::string_view name = entry_name(e);
  const std::string_view number = entry_number(e);
  const std::string_view description = e.description();
  // "Ann", "555" and "hi" give 3 + 3 + 2 + 4 * 3 = 20, so the record is "20^|^Ann^|^555^|^hi^|^".
  std::string record = std::to_string(name.size() + number.size() + description.size() +
                                      4 * kFieldSeparator.size());
  for (const std::string_view* field : {&name, &number, &description}) {
    record += kFieldSeparator;
    record += *field;
  }
  record += kFieldSeparator;
  put(record);
}

void ResponseFile::closing(int count) {
  std::string rest = std::string(kFieldSeparator) + "MAX_ELEMENTS=" + std::to_string(count);
  put(std::to_string(rest.size()) + rest);
}

void ResponseFile::group_line(std::string_view name) {
  put(name);
  put("\n");
}

void ResponseFile::group_closing(int count) { put("MAX_ELEMENTS=" + std::to_string(count) + "\n"); }

std::string ResponseFile::finish() {
  std::FILE* f = file_;
  // Cleared first so that the destructor does not close the stream a second time.
  file_ = nullptr;
  bool ok = f != nullptr && !failed_ && cut_to_written(f);
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  return ok ? kResponseFile : "ERROR";
}
