// The HTTP client of non-polling mode: writes its pid file, announces itself
// with "LB_UP", asks for jobs with "LB_OK", reports each job's outcome and
// records the timer messages on /var/run/UNIXSOCKETHTTP.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/platform.h"
#include "tools/standins/daemons.h"
#include "tools/standins/record.h"

namespace standin {
namespace {

void write_pid_file() {
  int fd = platform::open("/var/run/httpclient_pid", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    record("error cannot write /var/run/httpclient_pid");
    return;
  }
  int32_t pid = static_cast<int32_t>(getpid());
  (void)!::write(fd, &pid, sizeof pid);
  ::close(fd);
}

// The job id in a job file name ".../name-<id>-<n>-<priority>[api]"; 0 when none.
long job_id_of(std::string name) {
  if (name.size() >= 3 && name.compare(name.size() - 3, 3, "api") == 0) name.resize(name.size() - 3);
  size_t c = name.rfind('-');
  if (c == std::string::npos || c == 0) return 0;
  size_t b = name.rfind('-', c - 1);
  if (b == std::string::npos || b == 0) return 0;
  size_t a = name.rfind('-', b - 1);
  if (a == std::string::npos) return 0;
  return std::strtol(name.c_str() + a + 1, nullptr, 10);
}

}  // namespace

// Options: --poll S (pause after "NOJOBS", logical seconds, default 10);
// --outcome "MODE VALUE" (default "1 1"); --no-request (only LB_UP, no polling).
int run_http_client(int argc, char** argv) {
  double poll = 10;
  std::string outcome = "1 1";
  bool request = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--poll" && i + 1 < argc) poll = std::atof(argv[++i]);
    else if (a == "--outcome" && i + 1 < argc) outcome = argv[++i];
    else if (a == "--no-request") request = false;
  }
  write_pid_file();
  int jobs = bind_udp(20208);
  int timer = bind_unix_datagram("/var/run/UNIXSOCKETHTTP");
  if (jobs < 0 || timer < 0) {
    record(std::string("error cannot bind ") + (jobs < 0 ? "UDP 20208" : "/var/run/UNIXSOCKETHTTP"));
    return 1;
  }
  send_udp(jobs, 20207, std::string("LB_UP", 6));
  record("sent LB_UP");
  double next_request = request ? platform::now() : -1;
  while (!platform::stop_requested()) {
    if (next_request >= 0 && platform::now() >= next_request) {
      send_udp(jobs, 20207, std::string("LB_OK", 6));
      record("sent LB_OK");
      next_request = -1;  // one request outstanding; the answer decides the next
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(jobs, &set);
    FD_SET(timer, &set);
    double wait = next_request >= 0 ? std::max(0.0, next_request - platform::now()) : 1.0;
    int r = platform::clock().select_read(std::max(jobs, timer) + 1, &set, std::min(wait, 1.0));
    if (r <= 0) {
      // A lost answer must not stall the client: ask again after the pause.
      if (request && next_request < 0 && r == 0) next_request = platform::now() + poll;
      continue;
    }
    std::string d;
    if (FD_ISSET(timer, &set) && receive(timer, &d, 0)) {
      size_t z = d.find('\0');
      record("timer " + escape(z == std::string::npos ? d : d.substr(0, z)));
    }
    if (FD_ISSET(jobs, &set) && receive(jobs, &d, 0)) {
      size_t z = d.find('\0');
      std::string text = z == std::string::npos ? d : d.substr(0, z);
      if (text == "NOJOBS") {
        record("got NOJOBS");
        if (request) next_request = platform::now() + poll;
        continue;
      }
      long id = job_id_of(text);
      record("got job " + escape(text) + " id=" + std::to_string(id));
      std::string report = "LB_OK request " + std::to_string(id) + " " + outcome;
      send_udp(jobs, 20207, report + std::string(1, '\0'));
      record("sent " + report);
    }
  }
  record("stopped");
  return 0;
}

}  // namespace standin
