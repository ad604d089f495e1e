/*
 * Works out what a soak run lost or repeated by comparing three records of it: the system log, the
 * simulated modem's list of sends and the inbox writer's events. Each is first reduced to a map
 * keyed by job id, by recipient and text, or by marker; tally() then walks the job ids and markers
 * and adds to the Figures, which server_clean() judges and report() prints. The job texts, numbers
 * and markers are computed from an index alone, so the soak that sends them and the tally that
 * looks for them agree without sharing state. tally() has to run before the other two, on figures
 * whose counters it has not already filled.
 */
#include "tests/soak/soak_tally.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace soak {

namespace {

constexpr const char* kStatusLine = "Changing job status. Msg ID: ";

// The value of "name=" in a line of space-separated fields; "" when absent.
std::string field(const std::string& line, const std::string& name) {
  // The leading space makes the name match whole: "da" is not found inside "xda=". A field at the
  // very start of the line is therefore not found either.
  size_t at = line.find(" " + name + "=");
  if (at == std::string::npos) return "";
  // Steps over the name, the space before it and the "=" after it.
  at += name.size() + 2;
  size_t end = line.find(' ', at);
  return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

constexpr const char* kSentLog = "sentlog: [SENT TO] : ";

}  // namespace

// Counts the log's sent records by recipient and text, so that tally() can tell a send repeated
// after it was recorded from one repeated before.
std::map<std::pair<std::string, std::string>, int> sent_records_in_log(const std::string& log) {
  std::map<std::pair<std::string, std::string>, int> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    size_t at = line.find(kSentLog);
    if (at == std::string::npos) continue;
    at += std::string(kSentLog).size();
    // The recipient is what lies between the two labels, so the search starts after the first; a
    // line without the second is skipped.
    size_t msg = line.find(" : [MSG] : ", at);
    if (msg == std::string::npos) continue;
    // 11 is the length of " : [MSG] : ".
    std::string text = line.substr(msg + 11);
    // The text-mode sender logs the body with its Ctrl-Z.
    if (!text.empty() && text.back() == '\x1a') text.pop_back();
    ++out[{line.substr(at, msg - at), text}];
  }
  return out;
}

namespace {

}  // namespace

// Keeps each job's outcomes in log order, repeats included; a job without one has no key in the
// map.
std::map<unsigned, std::vector<int>> outcomes_in_log(const std::string& log) {
  std::map<unsigned, std::vector<int>> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    size_t at = line.find(kStatusLine);
    if (at == std::string::npos) continue;
    unsigned id = 0;
    int status = 0;
    // This 2 is the number of values sscanf converted, so a line cut off after the id is skipped.
    if (std::sscanf(line.c_str() + at + std::string(kStatusLine).size(), "%u, Status: %d", &id, &status) != 2)
      continue;
    // Status 2 is a job still in progress, not an outcome; counting it would make a normal job
    // look as if it had ended twice.
    if (status != 2) out[id].push_back(status);
  }
  return out;
}

std::map<std::pair<std::string, std::string>, int> sends_in_list(const std::vector<std::string>& sent_lines) {
  std::map<std::pair<std::string, std::string>, int> out;
  for (const auto& line : sent_lines) {
    // The text contains spaces and so runs to the end of the line. The recipient is looked up only
    // before it, so that words in the text cannot pass for a field.
    size_t text = line.find(" text=");
    if (text == std::string::npos) continue;
    ++out[{field(line.substr(0, text), "da"), line.substr(text + 6)}];
  }
  return out;
}

// Counts events, not occurrences: a marker found twice in one event adds one. Markers that were
// never seen are absent from the result.
std::map<std::string, int> markers_in_inbox(const std::vector<std::string>& events,
                                            const std::set<std::string>& markers) {
  std::map<std::string, int> out;
  for (const auto& e : events) {
    if (e.compare(0, 8, "message ") != 0) continue;
    for (const auto& m : markers)
      if (e.find(m) != std::string::npos) ++out[m];
  }
  return out;
}

std::string job_text(unsigned id) { return "soak job " + std::to_string(id) + "."; }

// Every third job has two recipients: job 3 goes to 5551100003 and 5552100003. Adding 100000 keeps
// the numbers equally long for ids below 900000.
std::vector<std::string> job_numbers(unsigned id) {
  std::vector<std::string> out{"5551" + std::to_string(100000 + id)};
  if (id % 3 == 0) out.push_back("5552" + std::to_string(100000 + id));
  return out;
}

// The closing "z" matters because markers are searched for as substrings: "rx1" would also be
// found in "rx12z", but "rx1z" is not.
std::string received_marker(int k) { return "rx" + std::to_string(k) + "z"; }

namespace {

// Ids of the "SMSGapi <id> <state>" reports that the modem process logged as sent.
std::map<unsigned, int> reports_sent(const std::string& log) {
  std::map<unsigned, int> out;
  const std::string needle = "Send message to SMS Server: [SMSGapi ";
  // strtoul stops at the space after the id, so the state that follows is ignored and each report
  // counts, whatever it says.
  for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1))
    ++out[static_cast<unsigned>(std::strtoul(log.c_str() + at + needle.size(), nullptr, 10))];
  return out;
}

// True when a "recvlog: [RECV FROM] : <from> : [MSG] : <text>" line holds the marker.
bool read_by_mdmlink(const std::string& log, const std::string& marker) {
  const std::string needle = " : [MSG] : " + marker;
  for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) {
    // Goes back to the start of the line that holds the match; on the first line of the log there
    // is no line break, and 0 is used.
    size_t line = log.rfind('\n', at);
    line = line == std::string::npos ? 0 : line;
    // Lines about sent messages carry the same " : [MSG] : " label, so the receive label has to
    // stand earlier on this line.
    if (log.substr(line, at - line).find("recvlog: [RECV FROM] : ") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// The right-hand figure of each pair counts a subset of the left-hand one, so equality means that
// each such loss or repeat is accounted for by the modem process. Resends and duplicates have no
// part in the verdict.
bool server_clean(const Figures& f) {
  return f.without_outcome == f.reports_unheard && f.repeated_outcomes == f.reports_repeated &&
         f.received_lost == f.received_unread;
}

void tally(const std::set<unsigned>& accepted, unsigned last_id, const std::string& log,
           const std::vector<std::string>& sent_lines, const std::vector<std::string>& inbox_events,
           int received, Figures* f) {
  auto outcomes = outcomes_in_log(log);
  auto sends = sends_in_list(sent_lines);
  auto recorded = sent_records_in_log(log);
  const std::map<unsigned, int> reported = reports_sent(log);
  f->accepted = static_cast<int>(accepted.size());
  for (unsigned id = 1; id <= last_id; ++id) {
    auto o = outcomes.find(id);
    size_t n = o == outcomes.end() ? 0 : o->second.size();
    // An outcome for a job whose command got no answer shows that the server took it anyway. Such
    // jobs are counted apart and left out of the figures below.
    if (!accepted.count(id)) {
      if (n > 0) ++f->taken_unanswered;
      continue;
    }
    if (n == 0) ++f->without_outcome;
    // The modem process logged a report but no outcome followed, so the gap is not put down to the
    // server.
    if (n == 0 && reported.count(id)) ++f->reports_unheard;
    if (n == 1) ++f->outcomes;
    if (n > 1) ++f->repeated_outcomes;
    // Two outcomes with two reports are explained by the repeated report; two outcomes with one
    // report are not, and make server_clean() false.
    if (n > 1 && reported.count(id) && reported.at(id) >= static_cast<int>(n)) ++f->reports_repeated;
    for (const auto& number : job_numbers(id)) {
      auto s = sends.find({number, job_text(id)});
      // A single send, or none, needs no further look here; a job that was never sent shows in its
      // outcome instead.
      if (s == sends.end() || s->second < 2) continue;
      auto r = recorded.find({number, job_text(id)});
      int done_records = r == recorded.end() ? 0 : r->second;
      f->resends += s->second - 1;
      if (done_records > 1) f->duplicates += done_records - 1;
      f->repeated.push_back(number + " [" + job_text(id) + "] x" + std::to_string(s->second) + ", recorded sent x" +
                            std::to_string(done_records));
    }
  }
  std::set<std::string> markers;
  for (int k = 1; k <= received; ++k) markers.insert(received_marker(k));
  auto seen = markers_in_inbox(inbox_events, markers);
  f->received = received;
  for (const auto& m : markers) {
    int c = seen.count(m) ? seen[m] : 0;
    if (c == 0) ++f->received_lost;
    // Tells a message that the modem process never logged as read from one it read that then
    // failed to reach the inbox; only the second counts against the server.
    if (c == 0 && !read_by_mdmlink(log, m)) ++f->received_unread;
    if (c > 1) f->received_repeated += c - 1;
  }
  // Duplicates cover both directions from here on; report() subtracts the received ones again
  // where it prints sends alone.
  f->duplicates += f->received_repeated;
}

// The closing summary's "lost" adds jobs without an outcome and messages missing from the inbox,
// including those server_clean() excuses, so it can be above zero in a run that passes.
std::string report(const Figures& f) {
  std::ostringstream out;
  for (const auto& r : f.repeated) out << "soak: sent more than once: " << r << "\n";
  out << "soak: jobs submitted " << f.submitted << ", accepted " << f.accepted << "\n"
      << "soak: accepted jobs with one outcome " << f.outcomes << ", with none " << f.without_outcome
      << ", with more than one " << f.repeated_outcomes << "\n"
      << "soak: jobs without an outcome whose report mdmlink sent while no server listened "
      << f.reports_unheard << ", with more than one because mdmlink sent it again " << f.reports_repeated
      << "\n"
      << "soak: jobs taken without an answer to their command " << f.taken_unanswered << "\n"
      << "soak: sends to a recipient already recorded as sent " << (f.duplicates - f.received_repeated)
      << ", repeated sends in all (the message in flight at a kill included) " << f.resends << "\n"
      << "soak: messages received " << f.received << ", missing from the inbox " << f.received_lost
      << ", in it more than once " << f.received_repeated << ", never read from the modem "
      << f.received_unread << "\n"
      << "soak: kills of mdmlink " << f.mdmlink_kills << ", of msgcore " << f.msgcore_kills
      << ", modem faults " << f.faults << "\n"
      << "soak: mdmlink stuck on a vanished terminal " << f.stuck_on_vanished_line
      << " (restarted by the soak)\n"
      << "soak: accepted " << f.accepted << ", outcomes " << f.outcomes << ", duplicates " << f.duplicates
      << ", lost " << (f.without_outcome + f.received_lost) << ", kills "
      << (f.mdmlink_kills + f.msgcore_kills) << "\n";
  return out.str();
}

}  // namespace soak
