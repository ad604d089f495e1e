#include "msgcore/jobs/job_handover.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "common/encoding.h"
#include "common/platform.h"
#include "msgcore/core/sockets.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/core/state.h"
#include "msgcore/jobs/dispatch.h"

namespace {

constexpr const char* kSource = "msgcore";
constexpr const char* kUnfinishedJobs = "/var/run/unfinished_jobs";
// The announcements not yet seen taken, kept across a restart of the server:
// one line each, the job path, a tab, the datagram in hexadecimal and, for a
// job made of a stored row, a tab and the row (origin_key).
constexpr const char* kHandedJobs = "/var/run/mdmlink_handed_jobs";

// A job not taken this long after its announcement is announced again: the
// announcement may have been dropped from mdmlink's full command port. An
// announcement that was only late is ignored by mdmlink, which never takes a
// job twice. While mdmlink stays busy (a long job, resets) the wait doubles
// up to eight minutes, so that its port does not fill with repeats.
constexpr double kRepeatAfter = 60;
constexpr int kMaxDoublings = 3;

struct Handover {
  std::string job_path;
  std::string datagram;  // as sent, its zero bytes included
  double sent_at = 0;    // logical seconds
  int repeats = 0;       // announcements again since the first
  std::string origin;    // the stored row it was made of (origin_key), or empty
};

double repeat_wait(const Handover& h) { return kRepeatAfter * (1 << std::min(h.repeats, kMaxDoublings)); }
std::vector<Handover> g_handed;  // sent, not yet seen taken
std::deque<Handover> g_held;     // not taken by a stopped mdmlink: sent again
bool g_loaded = false;
std::string g_origin;  // of the jobs handed now

// A row as the hand-over list keeps it: its header and time stamp in
// hexadecimal (they may hold anything), its priority and modem index.
std::string origin_key(const PendingRow& row) {
  return hex_of(row.header) + " " + std::to_string(row.priority) + " " + std::to_string(row.modem_index) + " " +
         hex_of(row.stamp);
}

bool origin_row(const std::string& key, PendingRow* row) {
  char header[1200] = {0}, stamp[200] = {0};
  if (key.size() >= sizeof header ||
      std::sscanf(key.c_str(), "%1199s %d %d %199s", header, &row->priority, &row->modem_index, stamp) != 4) {
    return false;
  }
  row->header = bytes_of_hex(header);
  row->stamp = bytes_of_hex(stamp);
  return !row->header.empty();
}

std::vector<std::string> unfinished_jobs() {
  std::vector<std::string> out;
  FILE* f = platform::fopen(kUnfinishedJobs, "r");
  if (f == nullptr) return out;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    line[std::strcspn(line, "\r\n")] = '\0';
    out.push_back(line);
  }
  std::fclose(f);
  return out;
}

// mdmlink lists a job by its path, or (a broadcast without an id) as "api " and its path.
bool listed(const std::vector<std::string>& list, const std::string& path) {
  for (const auto& l : list)
    if (l == path || (l.compare(0, 4, "api ") == 0 && l.compare(4, std::string::npos, path) == 0)) return true;
  return false;
}

void save_one(FILE* f, const Handover& h) {
  std::fprintf(f, "%s\t%s", h.job_path.c_str(), hex_of(h.datagram).c_str());
  if (!h.origin.empty()) std::fprintf(f, "\t%s", h.origin.c_str());
  std::fputc('\n', f);
}

// The held ones too: a server killed before it sent them again must not lose
// them. Written aside and renamed over the list, so that a server killed while
// it writes leaves the previous list whole rather than an empty one.
void save() {
  const std::string temporary = std::string(kHandedJobs) + ".new";
  FILE* f = platform::fopen(temporary.c_str(), "w");
  if (f == nullptr) return;
  for (const auto& h : g_handed) save_one(f, h);
  for (const auto& h : g_held) save_one(f, h);
  if (std::fclose(f) == 0) platform::rename(temporary, kHandedJobs);
}

// The announcements of a server that was stopped, once per run.
void load() {
  if (g_loaded) return;
  g_loaded = true;
  FILE* f = platform::fopen(kHandedJobs, "r");
  if (f == nullptr) return;
  char line[2400];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    line[std::strcspn(line, "\n")] = '\0';
    char* tab = std::strchr(line, '\t');
    if (tab == nullptr || tab == line) continue;
    *tab = '\0';
    Handover h{line, "", 0, 0, ""};
    char* origin = std::strchr(tab + 1, '\t');
    if (origin != nullptr) {
      *origin = '\0';
      h.origin = origin + 1;
    }
    h.datagram = bytes_of_hex(tab + 1);
    if (!h.datagram.empty()) g_handed.push_back(h);
  }
  std::fclose(f);
}

// Drops what mdmlink has taken (listed as unfinished) or finished (file gone).
void forget_taken(const std::vector<std::string>& unfinished) {
  std::vector<Handover> left;
  for (const auto& h : g_handed)
    if (platform::exists(h.job_path) && !listed(unfinished, h.job_path)) left.push_back(h);
  g_handed.swap(left);
}

// Keeps the announcement (with the stored row it was made of) and sends it.
long hand_over(const std::string& job_path, const std::string& datagram, const std::string& origin) {
  load();
  forget_taken(unfinished_jobs());
  g_handed.push_back({job_path, datagram, platform::now(), 0, origin});
  save();
  return send_to_mdmlink(datagram.data(), datagram.size());
}

}  // namespace

long hand_job_to_mdmlink(const void* datagram, size_t size, const char* job_path) {
  return hand_over(job_path, std::string(static_cast<const char*>(datagram), size), g_origin);
}

void handover_origin(const PendingRow* row) { g_origin = row == nullptr ? "" : origin_key(*row); }

void handover_finish_stored_dispatches() {
  load();
  for (const auto& h : g_handed) {
    PendingRow row;
    if (h.origin.empty() || !origin_row(h.origin, &row) || !delete_pending_row(row)) continue;
    SLOG_D(3, "Stored job handed to mdmlink before the server stopped; taken off the job database: [%s]",
           row.header.c_str());
  }
}

void handover_repeat_unanswered() {
  const double now = platform::now();
  // A clock set back (from a received message) makes every wait due at once.
  auto due = [now](const Handover& h) { return now - h.sent_at >= repeat_wait(h) || now < h.sent_at; };
  if (std::none_of(g_handed.begin(), g_handed.end(), due)) return;
  forget_taken(unfinished_jobs());
  bool changed = false;
  for (auto& h : g_handed) {
    if (!due(h)) continue;
    SLOG_D(3, "mdmlink has not taken a job announced %d seconds ago; announced again: [%s]",
           static_cast<int>(now - h.sent_at), h.job_path.c_str());
    ++h.repeats;
    h.sent_at = now;
    changed = true;
    send_to_mdmlink(h.datagram.data(), h.datagram.size());
  }
  if (changed) save();
}

void handover_after_mdmlink_restart() {
  load();
  forget_taken(unfinished_jobs());
  for (const auto& h : g_handed) {
    SLOG_D(3, "The stopped mdmlink never took a job; it goes to the next one: [%s]", h.job_path.c_str());
    g_held.push_back(h);
  }
  g_handed.clear();
  save();
}

bool handover_resend_held() {
  if (g_held.empty()) return false;
  Handover h = g_held.front();
  g_held.pop_front();
  SLOG_D(5, "Send message to MDMLINK again: [%s]", h.job_path.c_str());
  g_srv.dispatch_busy = 1;
  hand_over(h.job_path, h.datagram, h.origin);
  return true;
}
