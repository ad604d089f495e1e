#include "msgcore/commands/response_file.h"

#include "common/platform.h"
#include "msgcore/addressbook/addressbook.h"
#include "msgcore/commands/command_tokens.h"

void truncate_response_file() {
  if (std::FILE* f = platform::fopen(kResponseFile, "w")) std::fclose(f);
}

ResponseFile::~ResponseFile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool ResponseFile::open() {
  file_ = platform::fopen(kResponseFile, "w");
  return file_ != nullptr;
}

void ResponseFile::put(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) failed_ = true;
}

void ResponseFile::entry(const address_entry& e) {
  const std::string& name = entry_name(e);
  const std::string& number = entry_number(e);
  std::string record = std::to_string(name.size() + number.size() + e.description.size() +
                                      4 * kFieldSeparator.size());
  for (const std::string* field : {&name, &number, &e.description}) {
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
  file_ = nullptr;
  bool ok = f != nullptr && !failed_;
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  return ok ? kResponseFile : "ERROR";
}
