#include "msgcore/jobs/job_handover.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "common/platform.h"
#include "msgcore/core/sockets.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/core/state.h"

namespace {

constexpr const char* kSource = "msgcore";
constexpr const char* kUnfinishedJobs = "/var/run/unfinished_jobs";
// The announcements not yet seen taken, kept across a restart of the server:
// one line each, the job path, a tab, the datagram in hexadecimal.
constexpr const char* kHandedJobs = "/var/run/mdmlink_handed_jobs";

struct Handover {
  std::string job_path;
  std::string datagram;  // as sent, its zero bytes included
};
std::vector<Handover> g_handed;  // sent, not yet seen taken
std::deque<Handover> g_held;     // not taken by a stopped mdmlink: sent again
bool g_loaded = false;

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

bool listed(const std::vector<std::string>& list, const std::string& path) {
  for (const auto& l : list)
    if (l == path) return true;
  return false;
}

void save() {
  FILE* f = platform::fopen(kHandedJobs, "w");
  if (f == nullptr) return;
  for (const auto& h : g_handed) {
    std::fprintf(f, "%s\t", h.job_path.c_str());
    for (unsigned char c : h.datagram) std::fprintf(f, "%02x", c);
    std::fputc('\n', f);
  }
  std::fclose(f);
}

// The announcements of a server that was stopped, once per run.
void load() {
  if (g_loaded) return;
  g_loaded = true;
  FILE* f = platform::fopen(kHandedJobs, "r");
  if (f == nullptr) return;
  char line[1400];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    line[std::strcspn(line, "\n")] = '\0';
    char* tab = std::strchr(line, '\t');
    if (tab == nullptr || tab == line) continue;
    *tab = '\0';
    Handover h{line, ""};
    for (const char* p = tab + 1; p[0] != '\0' && p[1] != '\0'; p += 2) {
      unsigned v = 0;
      if (std::sscanf(p, "%2x", &v) != 1) break;
      h.datagram.push_back(static_cast<char>(v));
    }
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

}  // namespace

long hand_job_to_mdmlink(const void* datagram, size_t size, const char* job_path) {
  load();
  forget_taken(unfinished_jobs());
  g_handed.push_back({job_path, std::string(static_cast<const char*>(datagram), size)});
  save();
  return send_to_mdmlink(datagram, size);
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
  hand_job_to_mdmlink(h.datagram.data(), h.datagram.size(), h.job_path.c_str());
  return true;
}
