// The row of the job database being dispatched, as the job row reader found it.
#pragma once

#include <string>

enum class RowKind {
  none,             // a header of no known kind
  api_send,         // "send-sms api <path>"
  web_send,         // "send-sms <path>"
  modem_broadcast,  // "ISABROADCASTTRIGGER <user> <priority>"
  api_broadcast,    // "SENDAPIBRD <user> <priority>"
};

struct PendingRow {
  // What identifies the row for its deletion.
  std::string header;
  int modem_index = 0;
  int priority = 0;
  std::string stamp;
  bool found = false;     // the reader took this row (its request file is rebuilt)
  bool unusable = false;  // found, but no job can be made of it: it is deleted
  RowKind kind = RowKind::none;
  std::string request_path;  // the rebuilt request file
};

extern PendingRow g_pending_row;

RowKind row_kind(const std::string& header);
