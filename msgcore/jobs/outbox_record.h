// Outbox records: one file of packed fields per job for the outbox writer.
//   N (4) | recipient text (N: "," and each item as the request named it) |
//   outcome (4) | encoding (4) | job id (4) | T (4) | text (T) | U (4) | user (U)
// Integers in host byte order. The outcome is 0 for a job handed to mdmlink,
// 1 as a placeholder for the http-client's delivery value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr const char* kOutboxTemplate = "/var/tmp/outboxXXXXXX";

struct OutboxRecord {
  std::string recipients;  // ",item,item..."
  int32_t outcome = 0;
  int32_t encoding = 0;
  uint32_t job_id = 0;
  std::string text;
  std::string user;

  void add_recipient(std::string_view item);
  std::string bytes() const;
};

// Writes the record whole to the descriptor and closes it; false on failure.
bool write_outbox_record(int fd, const OutboxRecord& record);
// for_http_client 0: hands the record to the outbox writer (the file is deleted
// when nothing was sent). 1: moves it to a fresh name, the pending outbox
// record that the http-client's outcome completes.
void deliver_outbox_record(const std::string& path, int for_http_client);
