// Inbox and outbox, read from the records that the sandbox's stand-ins of the
// inbox and outbox writers keep ($SMSGW_ROOT/var/log/standins/<name>.log, one
// event a line: "<logical time> <pid> <event>"). Pure: they take the content.
#pragma once

#include <string>
#include <vector>

namespace web {

struct Received {
  double logged = 0;                 // when the inbox writer got it (logical seconds)
  std::string modem, sender, date, time, text;  // text as received (Latin-1, or UCS2 hex)
  int coding = 0;                    // 0 GSM default alphabet, 1 8-bit data, 2 UCS2 hex
};

struct Sent {
  double logged = 0;
  std::string recipients;  // the request's items, each after a ","
  int outcome = 0, encoding = 0;
  unsigned job_id = 0;
  std::string text, user;
};

// "message <escaped datagram>" events of the inbox writer, oldest first.
std::vector<Received> parse_inbox_record(const std::string& content);
// "add <path> size=<n> content=<hex>" events of the outbox writer, oldest first.
std::vector<Sent> parse_outbox_record(const std::string& content);

// Undoes the records' escapes: \r, \n, \\ and \xNN.
std::string unescape(const std::string& text);
// One received-message datagram ("SMSG<m>^|^sender^|^date^|^time^|^text^|^coding^|^").
bool parse_smsg(const std::string& datagram, Received* out);
// One outbox record file as the server writes it (integers in host byte order).
bool parse_outbox_file(const std::string& bytes, Sent* out);

}  // namespace web
