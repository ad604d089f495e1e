#include "msgcore/jobs/job_handover.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/platform.h"
#include "msgcore/core/sockets.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/core/state.h"

namespace {

constexpr const char* kSource = "msgcore";
constexpr const char* kUnfinishedJobs = "/var/run/unfinished_jobs";
// The last announcement, kept across a restart of the server: the job path,
// a line break, the datagram.
constexpr const char* kLastHandover = "/var/run/mdmlink_last_job";

struct Handover {
  std::string datagram;  // as sent, its zero bytes included
  std::string job_path;
  bool held = false;
};
Handover g_last;

// True when mdmlink's list of unfinished jobs names the path.
bool listed_as_unfinished(const std::string& path) {
  FILE* f = platform::fopen(kUnfinishedJobs, "r");
  if (f == nullptr) return false;
  char line[256];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, f) != nullptr) {
    line[std::strcspn(line, "\r\n")] = '\0';
    found = path == line;
  }
  std::fclose(f);
  return found;
}

void save_last() {
  FILE* f = platform::fopen(kLastHandover, "w");
  if (f == nullptr) return;
  std::fprintf(f, "%s\n", g_last.job_path.c_str());
  std::fwrite(g_last.datagram.data(), 1, g_last.datagram.size(), f);
  std::fclose(f);
}

// The announcement of a server that was stopped, when this one has made none.
void load_last() {
  if (!g_last.job_path.empty()) return;
  FILE* f = platform::fopen(kLastHandover, "r");
  if (f == nullptr) return;
  char path[256] = {0};
  if (std::fgets(path, sizeof path, f) != nullptr) {
    path[std::strcspn(path, "\n")] = '\0';
    char datagram[512];
    size_t n = std::fread(datagram, 1, sizeof datagram, f);
    if (path[0] != '\0' && n > 0) {
      g_last.job_path = path;
      g_last.datagram.assign(datagram, n);
    }
  }
  std::fclose(f);
}

}  // namespace

long hand_job_to_mdmlink(const void* datagram, size_t size, const char* job_path) {
  g_last.datagram.assign(static_cast<const char*>(datagram), size);
  g_last.job_path = job_path;
  g_last.held = false;
  save_last();
  return send_to_mdmlink(datagram, size);
}

void handover_after_mdmlink_restart() {
  load_last();
  if (g_last.job_path.empty()) return;
  if (platform::exists(g_last.job_path.c_str()) && !listed_as_unfinished(g_last.job_path)) {
    SLOG_D(3, "The stopped mdmlink never took its last job; it goes to the next one: [%s]",
           g_last.job_path.c_str());
    g_last.held = true;
    return;
  }
  g_last = Handover{};
  platform::unlink(kLastHandover);
}

bool handover_resend_held() {
  if (!g_last.held) return false;
  g_last.held = false;
  SLOG_D(5, "Send message to MDMLINK again: [%s]", g_last.job_path.c_str());
  g_srv.dispatch_busy = 1;
  send_to_mdmlink(g_last.datagram.data(), g_last.datagram.size());
  return true;
}
