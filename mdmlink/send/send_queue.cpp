// The send queue: its nodes and their three entry forms (string form, job
// file, unfinished-jobs list), the priority order, the recipients read one at a
// time from the job file, the span calculation and the unfinished-jobs list.
#include "mdmlink/send/send_queue.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/encoding.h"
#include "common/platform.h"
#include "common/scoped_file.h"
#include "common/wire.h"
#include "mdmlink/channel/mdmlog.h"
#include "mdmlink/modem/modem.h"
#include "mdmlink/send/job_progress.h"
#include "mdmlink/send/span_marker.h"
#include "mdmlink/server/server_link.h"

namespace {

constexpr const char* kSource = "send_queue";
constexpr const char* kUnfinishedJobs = "/var/run/unfinished_jobs";
constexpr size_t kRecordRead = 50;   // bytes read of a 51-byte recipient record
constexpr size_t kListLineMax = 99;  // characters of an unfinished-jobs line

using File = ScopedFile;

bool starts_with(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Copies at most size - 1 characters and terminates.
void copy_limited(char* dst, size_t size, const char* src, size_t len) {
  size_t n = len < size - 1 ? len : size - 1;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// A decimal field as the 32-bit value the job names and reports carry.
int decimal_field(const std::string& text) {
  return static_cast<int>(static_cast<unsigned int>(std::strtoll(text.c_str(), nullptr, 10)));
}

// The fields of a job name split at "-" (empty fields do not count).
std::vector<std::string> name_fields(const std::string& name) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (start <= name.size()) {
    size_t dash = name.find('-', start);
    if (dash == std::string::npos) dash = name.size();
    if (dash > start) fields.push_back(name.substr(start, dash - start));
    start = dash + 1;
  }
  return fields;
}

void free_node_memory(sendqueue_node* node) {
  std::free(node->sms_text);
  std::free(node);
}

void delete_job_file(const char* filename) {
  if (filename[0] == '\0') return;
  job_progress_remove(filename);  // first: never a progress file without its job
  platform::unlink(filename);
}

constexpr int kRecordSize = 51;
constexpr int kHeaderSize = 12;

// A job reloaded after a restart goes on after the recipients its progress
// file records as finished, with the outcome so far. Called with the node as
// read from the job file (the text length still the file's). A progress file
// that does not fit the job is not used.
void resume_after_progress(sendqueue_node* node) {
  JobProgress p;
  if (!job_progress_load(node->filename, &p)) return;
  const int first = kHeaderSize + node->sms_len;
  const int done = (p.filepos - first) / kRecordSize;
  struct stat st {};
  const bool fits = p.filepos > first && (p.filepos - first) % kRecordSize == 0 && done < node->no_of_recp &&
                    (p.api_job_stat == 0 || p.api_job_stat == 1 || p.api_job_stat == 4) &&
                    ::stat(platform::real_path(node->filename).c_str(), &st) == 0 && st.st_size >= p.filepos + kRecordSize;
  if (!fits) {
    MLOG_D(3, "Progress of job does not fit it, sending from the first recipient: [%s]", node->filename);
    return;
  }
  node->filepos = p.filepos;
  if (sendqueue_node_get_next_number(node) != 1) return;
  node->no_of_recp -= done;
  node->api_job_stat = p.api_job_stat;
  MLOG_D(3, "Job resumed after %d finished recipients, state %d: [%s]", done, p.api_job_stat, node->filename);
}

// Appends one line to the unfinished-jobs list.
void append_unfinished_line(const char* line) {
  NAMED_LOG_P("sendqueue_jobs_add_file", 3, "adding file to jobs file:[%s]\n", line);
  char text[160];
  std::snprintf(text, sizeof text, "debug: %s: %s(filename:[%s])", kSource,
                "sendqueue_jobs_add_file", line);
  platform::syslog_line(LOG_DEBUG, text);
  File list(platform::fopen(kUnfinishedJobs, "a"));
  if (!list) {
    NAMED_LOG_P("sendqueue_jobs_add_file", 3, "Error adding file to jobs file:[%s]\n", line);
    return;
  }
  std::fprintf(list.get(), "%s\n", line);
}

// A list line names the job when it is its path, or "api " and its path.
bool line_names_job(const char* line, const char* filename) {
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text == filename || text == std::string("api ") + filename;
}

}  // namespace

void SendQueue::report_job_failed(int msg_id) {
  server_.request_pending_jobs();
  if (msg_id > 0) server_.msgcore_send_message(wire::job_report(static_cast<unsigned int>(msg_id), 4).c_str());
}

// Fills, calculates and queues a job-file node; on failure deletes the job
// file and reports the job as failed. A broadcast job without an id goes on
// the unfinished-jobs list in its "api " form. Its lines carry the name of the
// routine that takes the announcement.
void SendQueue::queue_job_from_file(sendqueue_node* node, const char* command, bool broadcast) {
  static constexpr const char* kFunc = "sendqueue_jobs_process_cmd";
  node->api_job_stat = -1;
  if (sendqueue_node_fill_from_file(command, node) != 1) {
    NAMED_LOG_D(kFunc, 5, "Add from file failed. Delete file : [%s]", node->filename);
    delete_job_file(node->filename);
    report_job_failed(node->msg_id);
    free_node_memory(node);
    return;
  }
  NAMED_LOG_D(kFunc, 5, "Call sendqueue_jobs_add_file().");
  if (broadcast && node->msg_id <= 0) {
    // Without a job id a plain path would come back after a restart with its
    // modem index read as the priority; the "api " form keeps the priority.
    append_unfinished_line((std::string("api ") + node->filename).c_str());
  } else {
    sendqueue_jobs_add_file(node);
  }
  NAMED_LOG_D(kFunc, 3, "Calculate spans");
  if (sendqueue_node_calc_spans(node) != 1) {
    fail_unsplittable_job(node, node->msg_id);
    return;
  }
  NAMED_LOG_D(kFunc, 3, "Add to queue");
  if (sendqueue_queue_add_node(node) != 1) free_node_memory(node);
  NAMED_LOG_D(kFunc, 3, "Done");
}

// A text that cannot be cut into spans is never sent, not even in part: the
// job fails, and its file and unfinished-jobs line go.
void SendQueue::fail_unsplittable_job(sendqueue_node* node, int report_id) {
  MLOG_D(2, "Spans cannot be calculated. Fail job: [%s]", node->filename);
  sendqueue_jobs_remove_file(node);
  report_job_failed(report_id);
  free_node_memory(node);
}

bool sendqueue_job_path_acceptable(const char* path) {
  if (!starts_with(path, "/tmp/")) return false;
  std::string p(path);
  return p.find("/../") == std::string::npos &&
         (p.size() < 3 || p.compare(p.size() - 3, 3, "/..") != 0);
}

void sendqueue_node_clear(sendqueue_node* node) {
  if (!node) return;
  std::free(node->sms_text);
  std::memset(node, 0, sizeof *node);
  node->priority = 2;
  node->api_job_stat = -1;
  node->no_of_recp = 1;
  node->total_spans = 1;
  node->span = 1;
}

void SendQueue::sendqueue_jobs_process_cmd(const char* command) {
  MLOG_D(2, "Debug point 4");
  MLOG_D(3, "Process jobs command from SMS Server: [%s]", command);
  auto* node = static_cast<sendqueue_node*>(std::calloc(1, sizeof(sendqueue_node)));
  if (!node) return;
  sendqueue_node_clear(node);

  const wire::JobAnnouncement job = wire::split_job(command);
  if (job.form == wire::JobForm::string_form) {
    MLOG_D(5, "SMS Server sent message as string.");
    if (sendqueue_node_fill_from_message(command, node) != 1) {
      free_node_memory(node);
      return;
    }
    MLOG_D(3, "Calculate spans");
    if (sendqueue_node_calc_spans(node) != 1) {
      MLOG_D(2, "Spans cannot be calculated. Fail message to [%s]", node->send_number);
      report_job_failed(node->msg_id);
      free_node_memory(node);
      return;
    }
    MLOG_D(3, "Add to queue");
    if (sendqueue_queue_add_node(node) != 1) free_node_memory(node);
    MLOG_D(3, "Done");
    return;
  }
  if (job.form == wire::JobForm::api_path || job.form == wire::JobForm::plain_path) {
    MLOG_D(5, "SMS Server sent api message.");
    queue_job_from_file(node, command, false);
    return;
  }
  if (job.form == wire::JobForm::broadcast) {
    // A stored broadcast: its name carries job id, modem index and priority,
    // exactly like an "api " job.
    MLOG_D(5, "SMS Server sent broadcast job.");
    queue_job_from_file(node, wire::api_job(job.path).c_str(), true);
    return;
  }
  free_node_memory(node);
}

int sendqueue_node_fill_from_message(const char* command, sendqueue_node* node) {
  MLOG_D(5, "Fill node from message: [%s]", command);
  if (wire::split_job(command).form != wire::JobForm::string_form) {
    MLOG_D(5, "Command string not a send message");
    return -1;
  }
  wire::StringJob fields;
  if (!wire::split_string_job(command, &fields)) return -1;
  node->msg_id = decimal_field(fields.job_id);
  copy_limited(node->send_number, sizeof node->send_number, fields.number.data(), fields.number.size());
  node->enctype = decimal_field(fields.encoding);
  node->sms_len = decimal_field(fields.length);
  if (node->sms_len < 0) return -1;
  size_t take = fields.text.size();
  if (take > static_cast<size_t>(node->sms_len)) take = node->sms_len;
  std::free(node->sms_text);
  node->sms_text = static_cast<char*>(std::calloc(take + 1, 1));
  if (!node->sms_text) return -1;
  node->priority = 2;
  std::memcpy(node->sms_text, fields.text.data(), take);
  node->sms_len = static_cast<int>(take);  // the bytes held, zero bytes included
  MLOG_D(5,
         "Command message parsed, msg_id: %d, number: [%s], enc: %d, sms_len: %d, sms_text: [%s]",
         node->msg_id, node->send_number, node->enctype, node->sms_len, node->sms_text);
  return 1;
}

// Lines written on behalf of the node filler carry its name.
constexpr const char* kFill = "sendqueue_node_fill_from_file";

// The numbers of a job name: job id (for an "api " announcement), modem index
// (skipped) and priority, after the path itself.
static void parse_job_name(const char* path, bool api, sendqueue_node* node) {
  std::vector<std::string> fields = name_fields(path);
  size_t next = 1;  // the first field is the path itself
  if (api && next < fields.size()) {
    node->msg_id = decimal_field(fields[next++]);
    NAMED_LOG_D(kFill, 5, "Found -, MsgID: %d", node->msg_id);
  }
  ++next;  // the modem index
  node->priority = next < fields.size() ? decimal_field(fields[next]) : 0;
  if (node->priority == 0) node->priority = 2;
}

// Header, text and first recipient of a job file.
static int read_job_file(const char* path, sendqueue_node* node) {
  File file(platform::fopen(path, "rb"));
  if (!file) {
    NAMED_LOG_D(kFill, 5, "Error opening sms message file. filename: [%s]", node->filename);
    return -1;
  }
  int header[3] = {0, 0, 0};
  bool header_ok = std::fread(header, sizeof(int), 3, file.get()) == 3;
  struct stat st {};
  long text_room = fstat(fileno(file.get()), &st) == 0 ? static_cast<long>(st.st_size) - 12 : 0;
  if (!header_ok || header[2] < 0 || header[2] > text_room) {
    NAMED_LOG_D(kFill, 3, "Error! No send number found!");
    return -1;
  }
  node->no_of_recp = header[0];
  node->enctype = header[1];
  node->sms_len = header[2];
  std::free(node->sms_text);
  node->sms_text = static_cast<char*>(std::calloc(node->sms_len + 1, 1));
  if (!node->sms_text) return -1;
  size_t got = std::fread(node->sms_text, 1, node->sms_len, file.get());
  (void)got;  // a short text leaves no room for a record, found just below

  NAMED_LOG_D(kFill, 5, "Position before reading first number: %d", static_cast<int>(std::ftell(file.get())));
  std::memset(node->send_number, 0, sizeof node->send_number);
  size_t n = std::fread(node->send_number, 1, kRecordRead, file.get());
  if (n < kRecordRead || std::feof(file.get())) {
    NAMED_LOG_D(kFill, 3, "Error! No send number found!");
    return -1;
  }
  long pos = std::ftell(file.get());
  NAMED_LOG_D(kFill, 5, "Read first number. Bytes read: %d, first number: [%s], position after: %d",
         static_cast<int>(n), node->send_number, static_cast<int>(pos));
  node->filepos = pos > 0 ? static_cast<int>(pos) + 1 : 0;
  NAMED_LOG_D(kFill, 5,
         "Command message parsed, no_of_recp: %d, msg_id: %d, number: [%s], enc: %d, priority: "
         "%d, sms_len: %d, sms_text: [%s]",
         node->no_of_recp, node->msg_id, node->send_number, node->enctype, node->priority,
         node->sms_len, node->sms_text);
  return 1;
}

int sendqueue_node_fill_from_file(const char* command, sendqueue_node* node) {
  MLOG_D(5, "Fill node from file:: [%s]", command);
  node->msg_id = 0;
  node->api_job_stat = -1;
  const bool api = starts_with(command, "api ");
  const char* path = api ? command + 4 : command;
  node->filename[0] = '\0';
  if (path[0] == '\0') return -1;
  parse_job_name(path, api, node);

  // The queue deletes this file later: only job files below /tmp/ are taken,
  // and a path that does not fit is not cut into another file's name.
  if (std::strlen(path) >= sizeof node->filename || !sendqueue_job_path_acceptable(path)) {
    MLOG_D(3, "Job file path refused: [%s]", path);
    return -1;
  }
  copy_limited(node->filename, sizeof node->filename, path, std::strlen(path));
  return read_job_file(path, node);
}

int sendqueue_node_get_next_number(sendqueue_node* node) {
  std::memset(node->send_number, 0, sizeof node->send_number);
  if (node->filepos <= 0) {
    MLOG_D(3, "Error, file position for send number not found!");
    return -1;
  }
  File file(platform::fopen(node->filename, "rb"));
  if (!file) {
    MLOG_D(3, "Error, unable to open file for send number! Filename: [%s]", node->filename);
    return -1;
  }
  size_t n = 0;
  if (std::fseek(file.get(), node->filepos, SEEK_SET) == 0)
    n = std::fread(node->send_number, 1, kRecordRead, file.get());
  if (n < kRecordRead || std::feof(file.get())) {
    std::memset(node->send_number, 0, sizeof node->send_number);
    MLOG_D(3, "Error! No send number found!");
    return -1;
  }
  long pos = std::ftell(file.get());
  MLOG_D(5, "Read next phone number. Filename: [%s], Bytes read: %d, File Position: %d",
         node->filename, static_cast<int>(n), static_cast<int>(pos));
  if (pos <= 0) {
    MLOG_D(3, "Error, unable to get send number file position!");
    return -1;
  }
  node->filepos = static_cast<int>(pos) + 1;
  MLOG_D(4, "Loaded next send number: [%s]", node->send_number);
  return 1;
}

int SendQueue::sendqueue_node_calc_spans(sendqueue_node* node) {
  if (!node || !node->sms_text || node->sms_len < 0) return -1;
  // The length the job gives: a zero byte is part of the text, not its end.
  int length = node->sms_len;
  if (node->enctype == 0) {
    const int iso_len = node->sms_len;
    int out_size = 2 * iso_len + 1;
    char* converted = static_cast<char*>(std::calloc(out_size, 1));
    if (!converted) {
      MLOG_D(3, "Out of Memory Error while calculating spans.");
      return -1;
    }
    length = convert_ISO_to_7bit(node->sms_text, iso_len, converted, out_size, read_sevenbit_charset());
    if (length <= 0) {
      MLOG_D(3, "Error converting ISO to 7 bit.");
      std::free(converted);
      return -1;
    }
    std::free(node->sms_text);
    node->sms_text = converted;
  }
  node->sms_len = length;
  node->total_spans = 1;
  node->span = 1;
  node->span_pos = 0;
  node->last_span_len = 0;

  // Joined 7-bit spans give up 7 characters for the header, others 6 (24 hex
  // digits for UCS2) for the part marker; from 10 spans on the marker grows.
  const bool joined = modem_.pdu_mode_status_config == 1 && modem_.pdu_combine_send == 1;
  switch (node->enctype) {
    case 0: node->max_span_len = 160; break;
    case 1: node->max_span_len = 140; break;
    default: node->max_span_len = 280; break;
  }
  const int reserve = span_base_reserve(node->enctype, joined);
  node->pdu_combine_send = modem_.pdu_combine_send;
  MLOG_D(4, "pdu_combine_send: %d", node->pdu_combine_send);
  if (node->sms_len > node->max_span_len) {
    // Counted on the text itself: 7-bit escape pairs are never split by a cut.
    const std::string_view text(node->sms_text, static_cast<size_t>(node->sms_len));
    int count = span_count(node->enctype, text, node->max_span_len, reserve);
    if (count > 0) node->total_spans = count;
  }
  node->pdu_mode_status = modem_.pdu_mode_status_config;
  MLOG_D(4, "pdu_mode_status_config: %d, p_entry->pdu_mode_status: %d",
         modem_.pdu_mode_status_config, node->pdu_mode_status);
  if (modem_.pdu_mode_status_config == 1 && node->total_spans > 1) {
    if (++pdu_ref_counter > 255) pdu_ref_counter = 0;
    node->span_pdu_ref = pdu_ref_counter;
  }
  MLOG_D(4, "Spans calculated for new message: sms_len: %d, span_len: %d, total_spans: %d",
         node->sms_len, node->max_span_len, node->total_spans);
  return 1;
}

int SendQueue::sendqueue_queue_add_node(sendqueue_node* node) {
  if (!node) {
    MLOG_D(3, "Error adding node to send queue, node is NULL.");
    return -1;
  }
  if (!node->sms_text) {
    MLOG_D(3, "Error adding node to send queue, sms_text is NULL.");
    return -1;
  }
  MLOG_D(3, "Adding SMS to queue: msg_id: %d, no_of_recp: %d, text: [%s]", node->msg_id,
         node->no_of_recp, node->sms_text);
  sendqueue_node_display(node);
  node->next = nullptr;
  if (!sendqueue_front) {
    MLOG_D(3, "Only job in queue");
    sendqueue_front = sendqueue_rear = node;
    return 1;
  }
  if (sendqueue_front->priority < node->priority) {
    MLOG_D(3, "New job is the highest priority");
    node->next = sendqueue_front;
    sendqueue_front = node;
    return 1;
  }
  MLOG_D(3, "Looping through jobs to lower priority");
  sendqueue_node* prev = sendqueue_front;
  for (sendqueue_node* cur = prev->next; cur; prev = cur, cur = cur->next) {
    if (cur->priority < node->priority) {
      MLOG_D(3, "Inserting job in queue");
      node->next = cur;
      prev->next = node;
      return 1;
    }
  }
  MLOG_D(3, "Adding new job to rear.");
  prev->next = node;
  sendqueue_rear = node;
  return 1;
}

void sendqueue_jobs_add_file(sendqueue_node* node) { append_unfinished_line(node->filename); }

void sendqueue_jobs_remove_file(sendqueue_node* node) {
  File list(platform::fopen(kUnfinishedJobs, "r"));
  if (!list) return;
  std::string temp = std::string(kUnfinishedJobs) + ".XXXXXX";
  int fd = platform::mkstemp(&temp);
  if (fd < 0) return;
  fchmod(fd, 0644);
  File out(fdopen(fd, "w"));
  if (!out) {
    ::close(fd);
    platform::unlink(temp);
    return;
  }
  char buff[kListLineMax + 1];
  while (std::fgets(buff, sizeof buff, list.get())) {
    MLOG_P(5, "filename:[%s] buff:[%s]", node->filename, buff);
    if (!line_names_job(buff, node->filename)) std::fputs(buff, out.get());
  }
  list.close();
  bool written = std::fflush(out.get()) == 0 && !std::ferror(out.get());
  written = out.close() && written;
  if (!written) {
    // Keep the old list rather than replace it by a cut one.
    platform::unlink(temp);
    return;
  }
  MLOG_P(5, "Command: [%s]", ("rename " + temp + " " + kUnfinishedJobs).c_str());
  platform::rename(temp, kUnfinishedJobs);
  MLOG_P(5, "Command: [%s]", (std::string("unlink ") + node->filename).c_str());
  delete_job_file(node->filename);
}

void SendQueue::sendqueue_jobs_add_all_unfinished_jobs_file() {
  MLOG_D(3, "MDMLINK starting up. Process any unfinished jobs in UNFINISHED_JOBS_FILE.");
  File list(platform::fopen(kUnfinishedJobs, "r"));
  if (!list) {
    MLOG_D(3, "Unable to open UNFINISHED_JOBS_FILE.");
    return;
  }
  MLOG_D(5, "Start reading UNFINISHED_JOBS_FILE.");
  char line[kListLineMax + 1];
  for (;;) {
    std::memset(line, 0, sizeof line);
    if (!std::fgets(line, sizeof line, list.get()) || line[0] == '\0') {
      MLOG_D(3, "No jobs in UNFINISHED_JOBS_FILE.");
      break;
    }
    line[std::strcspn(line, "\r\n")] = '\0';
    if (line[0] == '\0') continue;  // a blank line names no job
    auto* node = static_cast<sendqueue_node*>(std::calloc(1, sizeof(sendqueue_node)));
    if (!node) {
      MLOG_D(3, "Out of memory Error!");
      break;
    }
    MLOG_D(5, "Read entry, now parse it.");
    sendqueue_node_clear(node);
    copy_limited(node->filename, sizeof node->filename, line, std::strlen(line));
    // Ended by a process stopped before it took the job off the list: its
    // outcome is held for the server, and its recipients have the message.
    if (server_.holds_outcome_of(node->filename)) {
      MLOG_D(3, "Job finished before the restart, its outcome held; not sent again: [%s]", node->filename);
      sendqueue_jobs_remove_file(node);
      free_node_memory(node);
      continue;
    }

    std::vector<std::string> fields = name_fields(line);
    int numbers = static_cast<int>(fields.size()) - 1;
    if (numbers > 4) numbers = 4;
    int job_id = numbers >= 3 ? decimal_field(fields[1]) : 0;
    std::string command = job_id > 0 ? std::string("api ") + line : std::string(line);

    node->api_job_stat = -1;
    MLOG_D(5, "Fill entry node from file.");
    if (sendqueue_node_fill_from_file(command.c_str(), node) != 1) {
      MLOG_D(5, "Add from file failed. Delete file : [%s]", node->filename);
      delete_job_file(node->filename);
      report_job_failed(job_id > 0 ? job_id : node->msg_id);
      free_node_memory(node);
      continue;
    }
    resume_after_progress(node);
    if (sendqueue_node_calc_spans(node) != 1) {
      fail_unsplittable_job(node, job_id > 0 ? job_id : node->msg_id);
      continue;
    }
    MLOG_D(5, "Add node to queue.");
    if (sendqueue_queue_add_node(node) != 1) free_node_memory(node);
  }
}

void SendQueue::drop_all() {
  for (sendqueue_node* n = sendqueue_front; n != nullptr;) {
    sendqueue_node* next = n->next;
    free_node_memory(n);
    n = next;
  }
  sendqueue_front = sendqueue_rear = nullptr;
  recipients_done = 0;
}

void sendqueue_node_free(sendqueue_node* node) {
  if (!node) return;
  if (node->filename[0] != '\0') sendqueue_jobs_remove_file(node);
  free_node_memory(node);
}

void sendqueue_node_display(sendqueue_node* node) {
  if (!node) return;
  const char* text = node->sms_text ? node->sms_text : "";
  MLOG_P(5, "===============DISPLAY SEND QUEUE NODE=============");
  MLOG_P(5, "- p_sendquenode->filename: [%s]", node->filename);
  MLOG_P(5, "- p_sendquenode->next: [%p]", static_cast<void*>(node->next));
  MLOG_P(5, "- p_sendquenode->priority: %d", node->priority);
  MLOG_P(5, "- p_sendquenode->enctype: %d", node->enctype);
  MLOG_P(5, "- p_sendquenode->api_job_stat: %d", node->api_job_stat);
  MLOG_P(5, "- p_sendquenode->msg_id: %d", node->msg_id);
  MLOG_P(5, "- p_sendquenode->no_of_recp: %d", node->no_of_recp);
  MLOG_P(5, "- p_sendquenode->total_spans: %d", node->total_spans);
  MLOG_P(5, "- p_sendquenode->max_span_len: %d", node->max_span_len);
  MLOG_P(5, "- p_sendquenode->span_pdu_ref: %d", node->span_pdu_ref);
  MLOG_P(5, "- p_sendquenode->span: %d", node->span);
  MLOG_P(5, "- p_sendquenode->span_pos: %d", node->span_pos);
  MLOG_P(5, "- p_sendquenode->last_span_len: %d", node->last_span_len);
  MLOG_P(5, "- p_sendquenode->pdu_mode_status: %d", node->pdu_mode_status);
  MLOG_P(5, "- p_sendquenode->pdu_combine_send: %d", node->pdu_combine_send);
  MLOG_P(5, "- p_sendquenode->filepos: %d", node->filepos);
  MLOG_P(5, "- p_sendquenode->send_number: [%s]", node->send_number);
  MLOG_P(5, "- p_sendquenode->sms_len: %d", node->sms_len);
  MLOG_P(5, "- p_sendquenode->sms_text: [%s]", text);
}
