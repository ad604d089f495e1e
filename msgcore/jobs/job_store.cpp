// Storing requests in the job database: "send-sms" requests while mdmlink is
// busy (or the http-client fetches the work), and broadcast records.

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "common/parsing.h"
#include "common/platform.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/core/state.h"
#include "msgcore/jobs/file_bytes.h"
#include "msgcore/jobs/job_file.h"
#include "msgcore/jobs/job_query.h"
#include "msgcore/jobs/rewritten_file.h"
#include "msgcore/jobs/send_command.h"
#include "msgcore/jobs/utilities.h"

static constexpr const char* kSource = "job_file";

namespace {

// Limits the whole header, prefix included: after the 9 characters of "send-sms " up to 85 of the
// request remain.
constexpr size_t kMaxHeader = 94;

// Statuses go only to API jobs: a web request's name fields are no job id.
unsigned int api_job_id(const char* header, unsigned int job_id) {
  // Only the web form gives 0, which record_status ignores. Broadcast headers do not begin with
  // "send-sms" and keep their id.
  if (std::strncmp(header, "send-sms", 8) == 0 && std::strncmp(header, "send-sms api ", 13) != 0) return 0;
  return job_id;
}

void record_status(unsigned int job_id, int status) {
  if (job_id > 0) api_change_status(job_id, status);
}

std::string time_stamp() {
  time_t now = platform::now_s();
  struct tm t;
  localtime_r(&now, &t);
  char stamp[32];
  // The year is cut to two digits: 7 March 2025, 09:05:01 becomes "25/03/07:09:05:01".
  std::snprintf(stamp, sizeof stamp, "%02d/%02d/%02d:%02d:%02d:%02d", (t.tm_year - 100) % 100,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return stamp;
}

// "O'Neil" becomes "O''Neil". Only the trace needs this, as the real insert passes its values
// apart from the statement.
std::string quotes_doubled(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

// /var/run/query: the insert as a statement text, for a person to read.
void write_query_trace(const std::string& header, int modem, int priority, const std::string& stamp,
                       const std::string& text) {
  const std::string statement = std::string("insert into ") + kJobTable +
                                " (job_header, modem_index, priority, dt_time, job_data) values ('" +
                                quotes_doubled(header) + "','" + std::to_string(modem) + "','" +
                                std::to_string(priority) + "','" + stamp + "','" + quotes_doubled(text) + "')";
  rewrite_file(kQueryTrace, statement);
}

// Reads the whole request file and deletes it; false when it could not be read whole.
bool take_request_file(const char* path, long length, std::string* text) {
  // The file is deleted even after a failed or short read, so a caller cannot try the same request
  // again.
  bool opened = read_file_bytes(path, static_cast<size_t>(length), text);
  platform::unlink(path);
  return opened && text->size() == static_cast<size_t>(length);
}

// A stored row must be reachable by the dispatch: modem 0 of this server, priority 1-3.
void route_for_storage(const char* path, int* modem, int* priority) {
  if (*priority < 1 || *priority > 3) {
    SLOG_D(3, "Priority %d of [%s] stored as 2", *priority, path);
    *priority = 2;
  }
  // Indexes run from 0, so with a modem_count of 4 an index of 4 is already out of range and
  // becomes 0.
  if (*modem >= g_srv.modem_count) {
    SLOG_D(3, "Modem index %d of [%s] stored as 0", *modem, path);
    *modem = 0;
  }
}

bool is_send_request(const char* header) { return std::strncmp(header, "send-sms", 8) == 0; }

void mark_database_full() {
  // The marker only has to exist, so it is closed empty. The flag in memory is set even when the
  // marker cannot be created.
  if (FILE* f = platform::fopen(kJobFullMarker, "w")) std::fclose(f);
  g_jobs.db_full = 1;
}

}  // namespace

// Uses up the request file on every path, stored or not, and returns 1 only when the row was
// added. Each failure is recorded as unusable if the request has a job id.
int insert_job(const char* path, long length, const char* header) {
  uint8_t modem_index = 0;
  int priority = 2;
  const unsigned int job_id = api_job_id(header, job_name_fields(path, &modem_index, &priority));
  if (length <= 0 || length > kMaxStoredRequest) {
    SLOG_D(3, "Request [%s] of %ld bytes not stored", path, length);
    platform::unlink(path);
    record_status(job_id, kStatusRequestUnusable);
    return 0;
  }
  std::string text;
  if (!take_request_file(path, length, &text)) {
    SLOG_D(3, "Request [%s] could not be read whole; not stored", path);
    record_status(job_id, kStatusRequestUnusable);
    return 0;
  }
  JobQuery query;
  std::string reason;
  // The parsed query is only a check and is then dropped; the row keeps the original text, which
  // job_row_reader parses again. Broadcasts skip this check.
  if (is_send_request(header) && !parse_job_query(text, &query, &reason)) {
    SLOG_D(3, "Request [%s] refused: %s", path, reason.c_str());
    record_status(job_id, kStatusRequestUnusable);
    return 0;
  }
  int modem = modem_index;
  route_for_storage(path, &modem, &priority);
  const std::string stamp = time_stamp();
  write_query_trace(header, modem, priority, stamp, text);
  // The text goes in as a value, so its quotes need no doubling. Any result other than 1 counts as
  // not stored.
  if (exec_sql("insert into job_table (job_header, modem_index, priority, dt_time, job_data) "
               "values (?,?,?,?,?)",
               {header, modem, priority, stamp, text}, 2) != 1) {
    record_status(job_id, kStatusRequestUnusable);
    return 0;
  }
  // Counted only after the insert succeeded, with the routed modem and priority, so that the count
  // matches the row.
  count_stored_row(modem, priority);
  return 1;
}

void add_to_pending_jobs(const char* command) {
  SendCommand cmd;
  if (!parse_send_command(command, &cmd)) {
    SLOG_D(3, "Request without a path ignored: [%s]", command);
    return;
  }
  const unsigned int job_id = cmd.api ? cmd.job_id : 0;
  std::string reason;
  // Nothing is unlinked here, unlike in the later refusals: a path that failed the check must not
  // be used to delete a file.
  if (check_request_file(cmd.path, &reason) == RequestFile::refused) {
    SLOG_D(3, "Request path refused (%s): [%s]", reason.c_str(), cmd.path.c_str());
    record_status(job_id, kStatusRequestUnusable);
    return;
  }
  const std::string header = ("send-sms " + cmd.request).substr(0, kMaxHeader);
  const long db_size = database_size();
  // A size below 1 is handled as a missing database. The limit is tested before the insert, so one
  // row may still carry the file past it.
  if (db_size >= 1 && db_size <= kMaxDatabaseSize) {
    const long size = file_size(cmd.path.c_str());
    if (size < 1 || size > kMaxStoredRequest) {
      SLOG_D(3, "Request [%s] of %ld bytes not stored", cmd.path.c_str(), size);
      platform::unlink(cmd.path);
      record_status(job_id, kStatusRequestUnusable);
      return;
    }
    // The result can be ignored, since insert_job records its own failures and removes the file.
    insert_job(cmd.path.c_str(), size, header.c_str());
    return;
  }
  if (db_size > kMaxDatabaseSize) {
    SLOG_D(3, "Job database full (%ld bytes); request [%s] dropped", db_size, cmd.path.c_str());
    mark_database_full();
    record_status(job_id, kStatusDatabaseFull);
  } else {
    SLOG_D(3, "Job database missing; request [%s] dropped", cmd.path.c_str());
    record_status(job_id, kStatusRequestUnusable);
  }
  platform::unlink(cmd.path);
}

void add_broadcast_to_pending_jobs(const char* path, long length, int flag) {
  uint8_t modem_index = 0;
  int priority = 2;
  const unsigned int job_id = job_name_fields(path, &modem_index, &priority);
  char header[160];
  // The first word is what row_kind later recognises, and it also selects the fixed path for the
  // rebuilt file. The priority comes from the file name, or stays 2 if job_name_fields leaves it
  // unchanged.
  std::snprintf(header, sizeof header, "%s %s %d", flag != 0 ? "ISABROADCASTTRIGGER" : "SENDAPIBRD",
                g_srv.current_user, priority);
  const long db_size = database_size();
  if (db_size >= 1 && db_size <= kMaxDatabaseSize) {
    insert_job(path, length, header);
    return;
  }
  if (db_size > kMaxDatabaseSize) {
    SLOG_D(3, "Job database full (%ld bytes); broadcast [%s] dropped", db_size, path);
    mark_database_full();
    record_status(job_id, kStatusDatabaseFull);
  }
  // Reached only when insert_job was not called, so the broadcast file is removed here for both a
  // full and a missing database.
  platform::unlink(path);
}
