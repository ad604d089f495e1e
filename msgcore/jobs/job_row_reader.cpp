// The job row reader: a stored row becomes a request file again, at the path
// its header names (broadcasts at a fixed path under /var/tmp).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/platform.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/jobs/broadcast_request.h"
#include "msgcore/jobs/job_file.h"
#include "msgcore/jobs/job_query.h"
#include "msgcore/jobs/pending_row.h"
#include "msgcore/jobs/send_command.h"
#include "msgcore/jobs/utilities.h"

static constexpr const char* kSource = "job_file";

// Shared between job_row_reader, which fills it, and rebuilt_request, which reads its kind and
// path. The code here sets found and unusable but does not clear them.
PendingRow g_pending_row;

namespace {

bool begins(const std::string& text, const char* prefix) { return text.compare(0, std::strlen(prefix), prefix) == 0; }

std::string path_of(const std::string& header, RowKind kind) {
  switch (kind) {
    // 13 is the length of "send-sms api ", which row_kind has already matched, so the start is
    // within the header. Without a line end the count is huge and substr runs to the end.
    case RowKind::api_send: return header.substr(13, header.find_first_of("\r\n", 13) - 13);
    // row_kind accepts a bare "send-sms" of 8 characters, for which substr(9) would throw; it gets
    // an empty path instead.
    case RowKind::web_send: return header.size() > 9 ? header.substr(9, header.find_first_of("\r\n", 9) - 9) : "";
    case RowKind::modem_broadcast: return "/var/tmp/ISABROADCASTTRIGGER";
    case RowKind::api_broadcast: return "/var/tmp/SENDAPIBRD";
    case RowKind::none: break;
  }
  return "";
}

// The request file's content; false with the row marked unusable when none can be made.
bool rebuilt_request(const std::string& data, std::string* bytes) {
  PendingRow& row = g_pending_row;
  std::string reason;
  if (row.kind == RowKind::modem_broadcast || row.kind == RowKind::api_broadcast) {
    BroadcastObject b;
    if (parse_broadcast_row(data, &b)) {
      *bytes = pack_broadcast_request(b);
      return true;
    }
    reason = "broadcast record without its seven fields";
  } else {
    // An empty reason means that the path was accepted; only then is the stored text parsed.
    reason = request_path_refusal(row.request_path);
    JobQuery q;
    if (reason.empty() && parse_job_query(data, &q, &reason)) {
      *bytes = pack_job_query(q);
      return true;
    }
    uint8_t modem = 0;
    int priority = 2;
    unsigned int id = job_name_fields(row.request_path.c_str(), &modem, &priority);
    if (row.kind == RowKind::api_send && id > 0) api_change_status(id, kStatusRequestUnusable);
  }
  SLOG_D(3, "Stored job [%s] refused: %s", row.header.c_str(), reason.c_str());
  // Found and unusable together tell a refused row from one that was passed over, which leaves
  // both flags as they were.
  row.found = row.unusable = true;
  return false;
}

bool write_file(const std::string& path, const std::string& bytes) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so the write
  // cannot be led to another file.
  int fd = platform::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // A short write counts as a failure, and the partial file is removed so that no cut request
  // remains at the path.
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  if (::close(fd) != 0 || !ok) {
    platform::unlink(path);
    return false;
  }
  return true;
}

}  // namespace

RowKind row_kind(const std::string& header) {
  // Must come before the plain "send-sms" test, which matches these headers too and would make
  // "api " part of the path.
  if (begins(header, "send-sms api ")) return RowKind::api_send;
  if (begins(header, "send-sms")) return RowKind::web_send;
  if (begins(header, "ISABROADCASTTRIGGER")) return RowKind::modem_broadcast;
  if (begins(header, "SENDAPIBRD")) return RowKind::api_broadcast;
  return RowKind::none;
}

// Returns 1 once a row is settled, either rebuilt as a file or marked unusable, and 0 for a row
// that is passed over: wrong column count, no data, unknown header or a file that could not be
// written.
int job_row_reader(void*, int columns, char** values, char**) {
  if (columns != 5) return 0;
  PendingRow& row = g_pending_row;
  row.header = values[0] != nullptr ? values[0] : "";
  row.modem_index = values[1] != nullptr ? std::atoi(values[1]) : 0;
  row.priority = values[2] != nullptr ? std::atoi(values[2]) : 0;
  row.stamp = values[3] != nullptr ? values[3] : "";
  const std::string data = values[4] != nullptr ? values[4] : "";
  if (data.empty()) return 0;
  row.kind = row_kind(row.header);
  if (row.kind == RowKind::none) return 0;
  row.request_path = path_of(row.header, row.kind);
  std::string bytes;
  if (!rebuilt_request(data, &bytes)) return 1;
  if (!write_file(row.request_path, bytes)) {
    SLOG_D(3, "Request file [%s] cannot be created; the row stays", row.request_path.c_str());
    return 0;
  }
  row.found = true;
  return 1;
}
