// /var/run/RESPONSE_FILE: the answers too long for a reply datagram. A
// listing writes its records, closes the file and replies with its path; the
// web interface then reads the file.
//
// Record kinds (the name always before the number):
//   entry record      <n>^|^name^|^number^|^description^|^   n: the bytes after the count
//   closing record    <n>^|^MAX_ELEMENTS=<count>
//   group-name line   name\n
//   group closing     MAX_ELEMENTS=<count>\n
//
// The file is written over in place and then cut to its new length: emptying
// a file that holds data makes some file systems flush it at the close, which
// would cost more than the whole command.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

struct address_entry;

constexpr const char* kResponseFile = "/var/run/RESPONSE_FILE";

// A "get-sms" command leaves the file empty unless its handler wrote it.
void begin_response();
void end_response();

class ResponseFile {
 public:
  ResponseFile() = default;
  ~ResponseFile();
  ResponseFile(const ResponseFile&) = delete;
  ResponseFile& operator=(const ResponseFile&) = delete;

  bool open();  // for writing, from empty
  std::FILE* stream() { return file_; }

  void entry(const address_entry& e);
  void closing(int count);
  void group_line(std::string_view name);
  void group_closing(int count);

  // Closes the file: the path when everything was written, else "ERROR".
  std::string finish();

 private:
  void put(std::string_view text);
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};
