// What the sandbox's stand-ins of the inbox and outbox writers recorded
// ($SMSGW_ROOT/var/log/standins/<name>.log, one "<time> <pid> <event>" line per
// event), decoded into the messages a person wants to see.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace smsctl {

// A received message as the server forwarded it to the inbox writer.
struct InboxMessage {
  std::string recorded;   // the stand-in's logical time, seconds since the epoch
  std::string datagram;   // the whole forwarded text
  bool well_formed = false;
  std::string modem, sender, date, time, text, coding;
  std::string text_utf8;  // text decoded by its coding digit
};

// A "message ..." line of the inbox writer; false for its other events.
bool parse_inbox_line(const std::string& line, InboxMessage* out);

// An outbox record handed to the outbox writer.
struct OutboxRecord {
  std::string recorded;
  std::string path;
  bool missing = false;  // the file was gone when the writer looked for it
  bool well_formed = false;
  std::vector<std::string> recipients;
  int32_t outcome = 0, encoding = 0;
  uint32_t job_id = 0;
  std::string text, text_utf8, user;
};

// An "add ..." line of the outbox writer; false for its other events.
bool parse_outbox_line(const std::string& line, OutboxRecord* out);
// The record file's bytes: counted recipient text, outcome, encoding, job id,
// counted text, counted user name, integers in this machine's byte order.
bool decode_outbox_record(const std::string& bytes, OutboxRecord* out);

// The lines of a stand-in's record, oldest first ("" when there is none).
std::vector<std::string> standin_lines(const std::string& name);

}  // namespace smsctl
