// Integration harness: a fresh sandbox root per test, with its own port and
// shared-memory key offsets, the simulated modem, the stand-ins of the outside
// programs, and every process it started ended by its id when the test ends.
//
// Typical use:
//   harness::Sandbox box;                         // fresh root, offsets, links
//   harness::Simulator sim(box);                  // gsmsim on $root/dev/ttyS0
//   box.create_segments();                        // what msgcore would create
//   harness::DatagramSink server(box, "/var/run/UNIXSOCKET");
//   pid_t mdm = box.start({"/bin/mdmlink", "/dev/ttyS0"}, "mdmlink");
//   ASSERT_TRUE(server.wait_for("P_JB", 30));
//   EXPECT_EQ(box.stop(mdm), 0);
#pragma once

#include <sys/types.h>
#include <sys/ipc.h>

#include <functional>
#include <string>
#include <vector>

namespace harness {

// Directory of the build tree and of the sources (set by CMake).
std::string build_dir();
std::string source_dir();

// What a program that ran to its end printed, and how it ended.
struct Captured {
  int status = -1;  // exit status, 128+signal, or -1 when it had to be killed
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs a program with exactly the given environment (standard input empty),
// for at most `timeout` real seconds; a program still running then is killed.
Captured run_captured(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      double timeout);

// Processes whose environment names this sandbox root (SMSGW_ROOT=root):
// everything a test started there, whoever started it in turn.
std::vector<pid_t> processes_of_root(const std::string& root);

class Sandbox {
 public:
  // time_scale: SMSGW_TIME_SCALE given to every program started from here.
  explicit Sandbox(double time_scale = 20.0);
  ~Sandbox();  // ends every started process (SIGTERM, then SIGKILL), removes the
               // segments of its keys, deletes the root (kept when SMSGW_KEEP=1)
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& root() const { return root_; }
  int port_offset() const { return port_offset_; }
  int key_offset() const { return key_offset_; }
  double time_scale() const { return time_scale_; }
  std::string path(const std::string& logical) const;  // real path below the root
  int port(int logical_port) const { return logical_port + port_offset_; }
  key_t key(key_t logical_key) const { return logical_key + key_offset_; }
  // SMSGW_ROOT, SMSGW_PORT_OFFSET, SMSGW_IPC_KEY_OFFSET, SMSGW_TIME_SCALE.
  std::vector<std::string> env() const;
  // Points this process's platform layer at the sandbox (for tests that call
  // library code directly).
  void apply_to_this_process() const;

  void write_file(const std::string& logical, const std::string& content) const;
  std::string read_file(const std::string& logical) const;  // "" when missing
  bool exists(const std::string& logical) const;

  // Starts a program with the sandbox environment. argv[0] is a logical path
  // ("/bin/mdmlink") or a real one. Output goes to $root/logs/<log_name>.log.
  pid_t start(const std::vector<std::string>& argv, const std::string& log_name);
  // Runs a program with the sandbox environment (and PATH) to its end, in the
  // root as its working directory; argv[0] as for start().
  Captured run(const std::vector<std::string>& argv, double timeout = 20);
  // Sends sig and waits up to timeout real seconds; returns the exit status,
  // 128+signal for a process ended by a signal, or -1 when it did not end
  // (it is then killed).
  int stop(pid_t pid, int sig = 15, double timeout = 10);
  // Waits for a started process to end by itself; status as stop(), -1 on timeout.
  int wait_exit(pid_t pid, double timeout);
  bool running(pid_t pid) const;
  std::string log_of(const std::string& log_name) const;  // its captured output

  // Polls cond every 20 ms for up to timeout real seconds.
  static bool wait_for(const std::function<bool()>& cond, double timeout);

  std::string syslog() const;  // $root/var/log/messages
  bool wait_syslog(const std::string& needle, double timeout) const;
  size_t syslog_count(const std::string& needle) const;

  // Creates the two shared-memory segments as the server does (status key 99,
  // one byte "0"; job flags key 12, 18 zero bytes).
  void create_segments();
  char status_byte(int index = 0) const;  // 0 when the segment is missing
  // Creates /var/run/mdmlink_pid_file with 152 zero bytes.
  void create_pid_table() const;

 private:
  std::string root_;
  int port_offset_;
  int key_offset_;
  double time_scale_;
  std::vector<pid_t> started_;
  std::vector<int> segments_;
};

// A local datagram socket bound at a logical path of the sandbox, standing in
// for a peer (the server's /var/run/UNIXSOCKET, the inbox or outbox writer).
class DatagramSink {
 public:
  DatagramSink(const Sandbox& box, const std::string& logical_path);
  ~DatagramSink();
  // Next datagram within timeout real seconds; false on timeout.
  bool receive(std::string* datagram, double timeout);
  // Receives until a datagram containing needle arrives (others are kept in
  // received()); false on timeout.
  bool wait_for(const std::string& needle, double timeout);
  const std::vector<std::string>& received() const { return received_; }

 private:
  int fd_ = -1;
  std::vector<std::string> received_;
};

// A UDP socket on 127.0.0.1 for talking to a program's port (sandbox offset applied).
class UdpPeer {
 public:
  explicit UdpPeer(const Sandbox& box, int bind_logical_port = 0);  // 0: any port
  ~UdpPeer();
  bool send_to(int logical_port, const std::string& data);
  bool receive(std::string* data, double timeout);
  int fd() const { return fd_; }

 private:
  const Sandbox& box_;
  int fd_ = -1;
};

// The simulated GSM modem (tools/gsmsim) on $root/dev/ttyS0.
struct SimulatorOptions {
  std::string own_number = "+15550000001";  // messages to it come back as received
  std::string device = "/dev/ttyS0";         // logical path of the link
  std::vector<std::string> extra_args;       // further gsmsim options
};

class Simulator {
 public:
  explicit Simulator(Sandbox& box, SimulatorOptions options = {});
  ~Simulator();
  // One request on the control socket; returns the reply (without the final
  // "." line of a multi-line reply). See tools/gsmsim/README.md for the commands.
  std::string command(const std::string& line);
  // Waits until the modem has received a command line containing `needle`.
  bool wait_for_command(const std::string& needle, double timeout);
  // Every command line the modem received, in order.
  std::vector<std::string> commands();
  pid_t pid() const { return pid_; }

 private:
  Sandbox& box_;
  pid_t pid_ = -1;
  std::string control_path_;
};

// The stand-ins of the outside programs (tools/standins). Each keeps a record,
// $root/var/log/standins/<name>.log, one line per event: "<time> <pid> <event>".
// Starts the listening ones (inbox writer at /var/run/INBOXSQL_SMS, outbox
// writer at /var/run/SQL_SMS, the UDP 32000 listener) and waits until they are
// bound; returns their pids (ended with the sandbox).
std::vector<pid_t> start_standins(Sandbox& box);
// The events a stand-in recorded, without the time and pid columns.
std::vector<std::string> standin_events(const Sandbox& box, const std::string& name);
// Waits until a stand-in has recorded an event containing needle.
bool wait_standin(const Sandbox& box, const std::string& name, const std::string& needle, double timeout);

}  // namespace harness
