// gsmsim: a simulated GSM modem on a pseudo-terminal, scripted through a
// control socket. See README.md in this directory.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/signal_install.h"
#include "tools/gsmsim/modem.h"
#include "tools/gsmsim/pty_line.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: gsmsim [--device /dev/ttyS0] [--control /var/run/gsmsim.ctl] [--own-number N] [--sca N]\n"
               "              [--script FILE] [--ipr V] [--ready-wind 4|0|1|none] [--wind-delay S]\n"
               "              [--send-delay S] [--loop-delay S] [--loop-how deliver|cmt|store|silent]\n"
               "              [--redeliver-after S] [--signal R,B] [--signal-command CMD] [--cpms M1,M2,M3]\n"
               "              [--text-8bit hex|raw] [--cscs SET] [--no-sim]\n"
               "Paths are logical: they are taken below $SMSGW_ROOT.\n");
}

// Only sets the stop request; the main loop sees it and ends normally, so the sockets and the line
// are still closed.
void on_term(int) { platform::request_stop(); }

// Repeats until all of a reply is written, since a socket may take only part at a time. False
// means the connection is of no more use, and the caller drops the client.
bool write_all(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::write(fd, s.data() + off, s.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

// Output to the line. Nobody may be reading it (the modem process stopped):
// like a real modem's, what the line cannot take is lost rather than waited for.
void write_line(int master, const std::string& s) {
  size_t off = 0;
  // Counted over the whole call and not reset by progress, so one output holds up the simulator
  // for about 20 ms of waiting at most.
  int waits = 0;
  while (off < s.size()) {
    ssize_t n = ::write(master, s.data() + off, s.size() - off);
    if (n > 0) {
      off += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && ++waits <= 20) {
      usleep(1000);  // a reader may be draining it right now
      continue;
    }
    std::fprintf(stderr, "gsmsim: line full, %zu bytes dropped\n", s.size() - off);
    return;
  }
}

// One control connection, with the input that has not yet formed a complete line.
struct Client {
  int fd;
  std::string in;
};

}  // namespace

// Sets up the terminal, the control socket and the modem, then serves them all from one thread.
// Each round runs due script lines, brings back an absent line, lets the modem's timers fire, and
// sleeps in select until input or the nearest deadline. Modem output goes straight to the line
// through the callback given here, so no request may block for long.
int main(int argc, char** argv) {
  platform::init_or_exit("gsmsim");
  gsmsim::Options opt;
  std::string device = "/dev/ttyS0", control = "/var/run/gsmsim.ctl", script;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Moves the shared index past the value, so the loop does not read it as an option. A missing
    // value ends the program.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--device") device = next();
    else if (a == "--control") control = next();
    else if (a == "--own-number") opt.own_number = next();
    else if (a == "--sca") opt.sca = next();
    else if (a == "--script") script = next();
    else if (a == "--ipr") opt.ipr = next();
    else if (a == "--ready-wind") opt.ready_wind = next();
    else if (a == "--wind-delay") opt.wind_delay = std::atof(next().c_str());
    else if (a == "--send-delay") opt.send_delay = std::atof(next().c_str());
    else if (a == "--loop-delay") opt.loop_delay = std::atof(next().c_str());
    else if (a == "--loop-how") opt.loop_how = next();
    else if (a == "--redeliver-after") opt.redeliver_after = std::atof(next().c_str());
    else if (a == "--signal") std::sscanf(next().c_str(), "%d,%d", &opt.rssi, &opt.ber);
    else if (a == "--signal-command") opt.signal_commands.push_back(next());
    else if (a == "--text-8bit") opt.text_8bit_hex = next() == "hex";
    else if (a == "--cscs") opt.cscs = next();
    else if (a == "--no-sim") opt.sim_present = false;
    else if (a == "--cpms") {
      std::string v = next();
      std::vector<std::string> p;
      std::string cur;
      // The added comma ends the last name; memories not named keep their defaults.
      for (char c : v + ",") {
        if (c == ',') { p.push_back(gsmsim::upper(cur)); cur.clear(); } else cur.push_back(c);
      }
      for (size_t k = 0; k < 3 && k < p.size(); ++k) opt.cpms[k] = p[k];
    } else {
      usage();
      return 2;
    }
  }

  install_signal_handler(SIGTERM, on_term, 0);
  install_signal_handler(SIGINT, on_term, 0);
  // A client may hang up before its reply is written. The write must then fail with an error
  // instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  std::string link = platform::real_path(device);
  platform::mkdir_p(device.substr(0, device.rfind('/')));
  gsmsim::PtyLine line(link);
  if (!line.open()) return 1;
  double line_back_at = -1;  // while the line is away: when it comes back

  std::string ctl_path = platform::real_path(control);
  // The directory has to exist before bind, and a socket file left from an earlier run is removed
  // because bind refuses an existing path.
  platform::mkdir_p(control.substr(0, control.rfind('/')));
  ::unlink(ctl_path.c_str());
  int lfd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // Equal length is refused as well, since the copy below needs room for the terminating zero.
  if (ctl_path.size() >= sizeof addr.sun_path) {
    std::fprintf(stderr, "gsmsim: control path too long: %s\n", ctl_path.c_str());
    return 1;
  }
  std::strcpy(addr.sun_path, ctl_path.c_str());
  if (lfd < 0 || bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(lfd, 8) != 0) {
    std::perror("gsmsim: control socket");
    return 1;
  }

  // Both callbacks refer to objects declared before the modem, which therefore outlive it.
  gsmsim::Modem modem(opt, [&line](const std::string& s) {
    if (line.is_open()) write_line(line.master(), s);  // a line that is away loses it
  });
  // Only closes the line and notes the time; the main loop opens it again.
  modem.on_vanish([&line, &line_back_at](double after) {
    line.close();
    line_back_at = platform::now() + after;
  });

  std::deque<std::string> script_lines;
  if (!script.empty()) {
    std::ifstream in(platform::real_path(script));
    if (!in) {
      std::fprintf(stderr, "gsmsim: cannot read script %s\n", script.c_str());
      return 1;
    }
    for (std::string l; std::getline(in, l);) script_lines.push_back(l);
  }
  double script_due = 0;

  std::fprintf(stderr, "gsmsim: %s -> %s, control %s\n", link.c_str(), line.slave_name().c_str(), ctl_path.c_str());
  std::vector<Client> clients;
  char buf[4096];
  while (!platform::stop_requested()) {
    // Script lines run in turn; "sleep <seconds>" pauses the script, not the modem.
    while (!script_lines.empty() && platform::now() >= script_due) {
      std::string l = script_lines.front();
      script_lines.pop_front();
      // Known only to scripts: sent over the control socket, sleep is an unknown command.
      if (l.compare(0, 6, "sleep ") == 0) {
        script_due = platform::now() + std::atof(l.c_str() + 6);
        break;
      }
      std::string reply = modem.control(l);
      if (reply.compare(0, 4, "ERR ") == 0) std::fprintf(stderr, "gsmsim: script: %s: %s", l.c_str(), reply.c_str());
    }
    // Opening again makes a new terminal behind the same link. If that fails the simulator ends.
    if (!line.is_open() && platform::now() >= line_back_at) {
      if (!line.open()) break;
      std::fprintf(stderr, "gsmsim: the line is back: %s -> %s\n", link.c_str(), line.slave_name().c_str());
    }
    // A negative value means that no timer is set, so it must not win the comparisons below. With
    // a timer at 10.0, a script due at 8.5 and the time 8.2, the wait is 0.3 seconds.
    double next = modem.run_timers();
    if (!script_lines.empty() && (next < 0 || script_due < next)) next = script_due;
    if (!line.is_open() && (next < 0 || line_back_at < next)) next = line_back_at;
    double timeout = next < 0 ? 1.0 : next - platform::now();
    if (timeout < 0) timeout = 0;
    // The wait is at most a second, so a stop request that does not interrupt select is still
    // noticed soon.
    if (timeout > 1.0) timeout = 1.0;

    fd_set set;
    FD_ZERO(&set);
    // Negative while the line is away; it is then left out of the set, and the test after select
    // skips it too.
    const int master = line.master();
    if (master >= 0) FD_SET(master, &set);
    FD_SET(lfd, &set);
    int maxfd = std::max(master, lfd);
    for (const Client& c : clients) {
      FD_SET(c.fd, &set);
      maxfd = std::max(maxfd, c.fd);
    }
    int r = platform::clock().select_read(maxfd + 1, &set, timeout);
    if (r < 0) {
      // A signal arrived; going round again checks the stop request.
      if (errno == EINTR) continue;
      std::perror("gsmsim: select");
      break;
    }
    if (r == 0) continue;
    if (master >= 0 && FD_ISSET(master, &set)) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) modem.on_input(buf, static_cast<size_t>(n));
      else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        std::perror("gsmsim: line");
        break;
      }
    }
    if (FD_ISSET(lfd, &set)) {
      int cfd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
      // The new descriptor was not in the set passed to select, so the loop below does not read
      // from it until a later round.
      if (cfd >= 0) clients.push_back({cfd, ""});
    }
    for (size_t i = 0; i < clients.size();) {
      Client& c = clients[i];
      bool closed = false;
      if (FD_ISSET(c.fd, &set)) {
        ssize_t n = ::read(c.fd, buf, sizeof buf);
        if (n <= 0) {
          closed = true;
        } else {
          c.in.append(buf, static_cast<size_t>(n));
          size_t nl;
          // One read may bring several lines or only part of one. Complete lines are answered in
          // order, and the remainder waits in c.in for the next read.
          while ((nl = c.in.find('\n')) != std::string::npos) {
            std::string l = c.in.substr(0, nl);
            c.in.erase(0, nl + 1);
            if (!write_all(c.fd, modem.control(l))) closed = true;
          }
        }
      }
      if (closed) {
        ::close(c.fd);
        // The following client moves into this position, so the index stays, and c must not be
        // used after the erase.
        clients.erase(clients.begin() + i);
      } else {
        ++i;
      }
    }
  }
  // Reached by a stop request and by a break out of the loop alike, so the socket file is removed
  // in both cases.
  for (const Client& c : clients) ::close(c.fd);
  line.close();
  ::unlink(ctl_path.c_str());
  ::close(lfd);
  return 0;
}
