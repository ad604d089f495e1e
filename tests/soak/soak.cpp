// The fault-injection soak: API send requests through the real server, modem
// process and simulated modem, with the modem process and the server killed
// at random (the server restarted as the appliance would), the modem's faults,
// and messages received meanwhile. Prints its figures (see soak_tally.h); exits
// 0 when the server lost nothing and gave no job two outcomes (what the modem
// process loses or repeats is counted and printed, see scripts/soak.sh).
//
//   soak [--jobs N] [--mdmlink-kills N] [--msgcore-kills N] [--faults N]
//        [--received N] [--scale S] [--drain SECONDS] [--seed N]
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/soak/soak_tally.h"
#include "tests/support/harness.h"

namespace {

using harness::Sandbox;

struct Options {
  int jobs = 1000;
  int mdmlink_kills = 100;
  int msgcore_kills = 20;
  int faults = 60;
  int received = 100;
  double scale = 50;
  double drain = 300;  // real seconds allowed at the end for the last outcomes
  unsigned seed = 1;
};

bool parse_options(int argc, char** argv, Options* o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    double v = std::atof(argv[i + 1]);
    if (k == "--jobs") o->jobs = static_cast<int>(v);
    else if (k == "--mdmlink-kills") o->mdmlink_kills = static_cast<int>(v);
    else if (k == "--msgcore-kills") o->msgcore_kills = static_cast<int>(v);
    else if (k == "--faults") o->faults = static_cast<int>(v);
    else if (k == "--received") o->received = static_cast<int>(v);
    else if (k == "--scale") o->scale = v;
    else if (k == "--drain") o->drain = v;
    else if (k == "--seed") o->seed = static_cast<unsigned>(v);
    else return false;
  }
  return argc % 2 == 1;
}

std::string section(const char* label, const std::string& list) {
  return std::string(label) + std::to_string(list.size()) + ":" + list;
}

std::string job_query(unsigned id) {
  std::string numbers;
  for (const auto& n : soak::job_numbers(id)) numbers += n + "^|^";
  const std::string text = soak::job_text(id);
  return "soak)|(0)|(" + std::to_string(text.size()) + ")|(" + text + ")|(" + section("NUMBER:", numbers) +
         ")|(NAME:0:)|(GROUP:0:";
}

// What can happen between two requests.
enum class Event { KillMdmlink, KillMsgcore, Fault, Receive };

class Soak {
 public:
  explicit Soak(const Options& o) : o_(o), box_(o.scale), rng_(o.seed) {}

  int run();

 private:
  static harness::SimulatorOptions modem_options();
  void prepare();
  void start_server();
  bool submit(unsigned id);
  void pace();
  void apply(Event e, unsigned at);
  bool kill_mdmlink();
  void kill_msgcore();
  void reset_modem_line();
  void modem_fault(unsigned at);
  void receive();
  void vanish_modem();
  void undo_due_faults(unsigned at, bool all);
  void drain();
  size_t outstanding() const;
  size_t inbox_count() const;
  std::vector<Event> schedule();

  Options o_;
  Sandbox box_;
  std::mt19937 rng_;
  std::unique_ptr<harness::Simulator> sim_;
  pid_t server_ = -1;
  int server_starts_ = 0;
  std::set<unsigned> accepted_;
  std::vector<std::pair<unsigned, std::string>> undo_;  // at job index: control request
  int deferred_receives_ = 0;
  soak::Figures f_;
};

// A delivery that the modem process did not acknowledge comes again, as the
// network would send it again.
harness::SimulatorOptions Soak::modem_options() {
  harness::SimulatorOptions o;
  o.extra_args = {"--redeliver-after", "300"};
  return o;
}

void Soak::prepare() {
  std::string stat(4, '\0');
  for (uint32_t id = 1; id <= static_cast<uint32_t>(o_.jobs); ++id) {
    stat.append(reinterpret_cast<const char*>(&id), 4);
    stat.append(68, '\0');
  }
  box_.write_file("/var/config/api_stat.st", stat);
  box_.write_file("/var/config/general_conf", "log_level=5\n");
  box_.write_file("/var/config/mdm0_initstrings", "status=enable\n");
  harness::start_standins(box_);
  sim_ = std::make_unique<harness::Simulator>(box_, modem_options());
}

void Soak::start_server() {
  const std::string name = "msgcore-" + std::to_string(++server_starts_);
  server_ = box_.start({"/bin/msgcore"}, name);
  Sandbox::wait_for([&] { return box_.log_of(name).find("start_waiting_on_select") != std::string::npos; }, 20);
}

// One API request; accepted when the server answers its command.
bool Soak::submit(unsigned id) {
  const std::string path = "/tmp/soakreq-" + std::to_string(id) + "-0-2";
  box_.write_file(path, job_query(id));
  const std::string command = "send-sms api " + path;
  harness::UdpPeer peer(box_);
  std::string reply;
  return peer.send_to(20205, std::to_string(command.size())) && peer.send_to(20205, command) &&
         peer.receive(&reply, 3);
}

size_t Soak::outstanding() const {
  std::string s = box_.read_file("/var/config/api_stat.st");
  size_t n = 0;
  for (unsigned id : accepted_) {
    size_t at = 4 + 72 * (id - 1);
    uint32_t year = 0;
    uint16_t word = 0;
    if (s.size() >= at + 72) {
      std::memcpy(&year, s.data() + at + 28, 4);
      std::memcpy(&word, s.data() + at + 4, 2);
    }
    if (year == 0 || word >> 6 == 2) ++n;
  }
  return n;
}

// The received messages that reached the inbox writer, each counted once: a
// message written twice must not stand in for one still missing.
size_t Soak::inbox_count() const {
  std::set<std::string> markers;
  for (int k = 1; k <= f_.received; ++k) markers.insert(soak::received_marker(k));
  return soak::markers_in_inbox(harness::standin_events(box_, "inbox-writer"), markers).size();
}

// Keeps a few jobs in flight, so that kills and faults meet work in progress.
void Soak::pace() {
  Sandbox::wait_for([&] { return outstanding() <= 6; }, 2);
}

// Every kill, fault and received message placed at a random job index.
std::vector<Event> Soak::schedule() {
  std::vector<Event> all;
  all.insert(all.end(), o_.mdmlink_kills, Event::KillMdmlink);
  all.insert(all.end(), o_.msgcore_kills, Event::KillMsgcore);
  all.insert(all.end(), o_.faults, Event::Fault);
  all.insert(all.end(), o_.received, Event::Receive);
  std::shuffle(all.begin(), all.end(), rng_);
  return all;
}

bool Soak::kill_mdmlink() {
  std::string t = box_.read_file("/var/run/mdmlink_pid_file");
  if (t.size() < 20) return false;
  uint16_t pid = 0;
  std::memcpy(&pid, t.data() + 16, 2);
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  std::string cmd;
  std::getline(in, cmd, '\0');
  // Only the modem process of this sandbox's server (its record, its program).
  if (pid == 0 || cmd != "/bin/mdmlink") return false;
  if (::kill(pid, SIGKILL) != 0) return false;
  ++f_.mdmlink_kills;
  reset_modem_line();
  return true;
}

// A modem process killed in the middle of a send leaves the modem at its
// message prompt. On the appliance the new modem process's start-up resets
// the modem through the serial driver, which a pseudo-terminal cannot do:
// the simulator is power-cycled in its place.
void Soak::reset_modem_line() { sim_->command("power-cycle"); }

// The appliance restarts a server that died; so does the soak, at once.
void Soak::kill_msgcore() {
  if (::kill(server_, SIGKILL) != 0) return;
  box_.wait_exit(server_, 10);
  ++f_.msgcore_kills;
  reset_modem_line();
  start_server();
}

void Soak::receive() {
  // A muted modem or one without its SIM receives nothing from the network:
  // the message comes once the modem is back.
  for (const auto& u : undo_) {
    if (u.second == "unmute" || u.second == "sim restore") {
      ++deferred_receives_;
      return;
    }
  }
  ++f_.received;
  std::ostringstream line;
  line << "inject from=+1555077" << (1000 + f_.received) << " " << soak::received_marker(f_.received);
  sim_->command(line.str());
}

// The line goes away with the modem, as an unplugged device; the modem comes
// back, restarted, on a new terminal at the same device path.
void Soak::vanish_modem() {
  // What the vanishing modem holds is not the gateway's to lose: let the
  // messages received so far arrive first.
  Sandbox::wait_for([&] { return inbox_count() >= static_cast<size_t>(f_.received); }, 10);
  const size_t before = sim_->commands().size();
  sim_->command("vanish 2");
  // mdmlink opens the port again and resets the modem behind it. One that
  // keeps writing to the line that went away is counted and restarted, as a
  // watchdog would.
  if (!Sandbox::wait_for([&] { return sim_->commands().size() > before; }, 5)) {
    ++f_.stuck_on_vanished_line;
    if (kill_mdmlink()) --f_.mdmlink_kills;
  }
}

void Soak::modem_fault(unsigned at) {
  ++f_.faults;
  switch (rng_() % 6) {
    case 0: sim_->command("fault silent 1"); break;
    case 1: sim_->command("fault busy 2 AT+CMGS"); break;
    case 2: sim_->command("fault congested 3 AT+CMGS"); break;
    case 3:
      sim_->command("sim drop");
      undo_.push_back({at + 3, "sim restore"});
      break;
    case 4:
      sim_->command("mute");
      undo_.push_back({at + 3, "unmute"});
      break;
    default: vanish_modem(); break;
  }
}

void Soak::undo_due_faults(unsigned at, bool all) {
  for (auto it = undo_.begin(); it != undo_.end();) {
    if (all || it->first <= at) {
      sim_->command(it->second);
      it = undo_.erase(it);
      for (; deferred_receives_ > 0 && undo_.empty(); --deferred_receives_) receive();
    } else {
      ++it;
    }
  }
}

void Soak::apply(Event e, unsigned at) {
  switch (e) {
    case Event::KillMdmlink: kill_mdmlink(); break;
    case Event::KillMsgcore: kill_msgcore(); break;
    case Event::Fault: modem_fault(at); break;
    case Event::Receive: receive(); break;
  }
}

// The last outcomes and received messages, with every fault taken back.
void Soak::drain() {
  undo_due_faults(0, true);
  sim_->command("fault clear");
  Sandbox::wait_for(
      [&] { return outstanding() == 0 && inbox_count() >= static_cast<size_t>(f_.received); }, o_.drain);
}

int Soak::run() {
  prepare();
  start_server();
  std::vector<Event> events = schedule();
  std::uniform_int_distribution<int> pick(1, o_.jobs);
  std::vector<std::vector<Event>> by_job(static_cast<size_t>(o_.jobs) + 1);
  for (Event e : events) by_job[static_cast<size_t>(pick(rng_))].push_back(e);
  for (unsigned id = 1; id <= static_cast<unsigned>(o_.jobs); ++id) {
    ++f_.submitted;
    if (submit(id)) accepted_.insert(id);
    for (Event e : by_job[id]) apply(e, id);
    undo_due_faults(id, false);
    pace();
  }
  drain();
  std::vector<std::string> sent;
  std::istringstream in(sim_->command("sent"));
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) sent.push_back(l);
  soak::tally(accepted_, static_cast<unsigned>(o_.jobs), box_.syslog(), sent,
              harness::standin_events(box_, "inbox-writer"), f_.received, &f_);
  std::cout << soak::report(f_) << std::flush;
  const bool clean = soak::server_clean(f_) && box_.running(server_);
  if (!clean) std::cout << "soak: sandbox " << box_.root() << " (kept with SMSGW_KEEP=1)\n";
  return clean ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse_options(argc, argv, &o)) {
    std::cerr << "usage: soak [--jobs N] [--mdmlink-kills N] [--msgcore-kills N] [--faults N] "
                 "[--received N] [--scale S] [--drain SECONDS] [--seed N]\n";
    return 2;
  }
  return Soak(o).run();
}
