/*
 * Follows a sent request to its end by polling and turns the outcome into a JSON entry, a printed
 * line and an exit status. The caller takes a snapshot with note_send_start before it sends, then
 * passes it to wait_for_job, which picks the route: a request with an api_id is followed by its
 * status record, another by a new outbox record and then by its job files disappearing.
 */
#include "tools/smsctl/send_wait.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "tools/smsctl/job_tracking.h"
#include "tools/smsctl/records.h"

namespace smsctl {
namespace {

constexpr double kDefaultWait = 120;  // real seconds

// Polls until done() or the time is up; false when the time ran out.
bool poll_until(double seconds, const std::function<bool()>& done) {
  // The steady clock keeps the wait right when the system time is changed meanwhile.
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // done() runs before the clock is looked at, so even a wait of 0 seconds gets one check, and the
  // last sleep is followed by one more.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

double wait_seconds(const Invocation& call) { return call.context.timeout_given ? call.context.timeout : kDefaultWait; }

int report(const Invocation& call, JsonObject* json, bool ok, const std::string& words) {
  // *json is filled in both output modes; with --json nothing is printed here and the entry is
  // left to the caller.
  json->text("final", words).boolean("sent", ok);
  if (!call.context.json) std::printf("%s\n", words.c_str());
  return ok ? 0 : 1;
}

int wait_for_api_status(const Invocation& call, uint32_t id, JsonObject* json) {
  ApiStatus s;
  bool ended = poll_until(wait_seconds(call), [&] {
    s = read_api_status(id);
    // A final status counts only once the record is marked as changed. s lives outside the lambda,
    // so the values of the last poll are still there for the report.
    return s.changed && api_status_final(s.status);
  });
  if (!ended) return report(call, json, false, "message " + std::to_string(id) + ": no final state in time");
  json->number("status", s.status);
  return report(call, json, s.status == 0,
                "message " + std::to_string(id) + ": " + api_status_words(s.status) + " (status " +
                    std::to_string(s.status) + ")");
}

// The outbox record of this request handed over since the start.
bool find_outbox_record(const SendRequest& request, const SendStart& start, OutboxRecord* found) {
  std::vector<std::string> lines = standin_lines("outbox-writer");
  // Starts behind the lines counted before sending: with outbox_lines 7 the search begins at index
  // 7, the eighth line, so an older message with the same user and text is not taken for this one.
  for (size_t i = start.outbox_lines; i < lines.size(); ++i) {
    OutboxRecord r;
    if (parse_outbox_line(lines[i], &r) && r.well_formed && r.text == request.text && r.user == request.user) {
      *found = r;
      return true;
    }
  }
  return false;
}

int wait_for_job_end(const Invocation& call, const SendRequest& request, const SendStart& start,
                     std::string job_file, JsonObject* json) {
  OutboxRecord record;
  if (!poll_until(wait_seconds(call), [&] { return find_outbox_record(request, start, &record); }))
    return report(call, json, false, "no outbox record of the job in time");
  std::set<std::string> new_files;
  if (!job_file.empty()) new_files.insert(job_file);
  else
    for (const std::string& f : job_files())
      if (start.job_files.count(f) == 0) new_files.insert(f);
  // This poll has a full wait of its own, so both stages together can take twice the given time.
  // With no new job file left, the set is empty and the job counts as ended at once.
  bool ended = poll_until(wait_seconds(call), [&] {
    for (const std::string& f : new_files) {
      int32_t count;
      if (job_file_recipients(f, &count)) return false;
    }
    return true;
  });
  json->text("outbox_recipients", join(record.recipients, ","));
  if (!ended) return report(call, json, false, "the job did not end in time (its job file is still there)");
  return report(call, json, true, "done: mdmlink ended the job; outbox record to " + join(record.recipients, ","));
}

}  // namespace

// Must run before the request goes out; later, the request's own outbox line and job file could be
// counted as old ones.
SendStart note_send_start() {
  SendStart s;
  s.job_files = job_files();
  s.outbox_lines = standin_lines("outbox-writer").size();
  return s;
}

int wait_for_job(const Invocation& call, const SendRequest& request, const SendStart& start,
                 const std::string& job_file, JsonObject* json) {
  if (!request.api_id.empty()) return wait_for_api_status(call, static_cast<uint32_t>(std::stoul(request.api_id)), json);
  return wait_for_job_end(call, request, start, job_file, json);
}

}  // namespace smsctl
