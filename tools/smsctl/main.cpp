// smsctl: drive the gateway without the web interface.
//   smsctl cmd <command text>        one command to the server's command port
//   smsctl send [options] <number>... -- <text>
//                                    write a send request file and send "send-sms"
//   smsctl sim <request>             one request to the modem simulator's control socket
//   smsctl segments create|remove|show
//                                    the two shared-memory segments as the server makes them
//                                    (for running the modem process without the server)
// Paths are logical (below $SMSGW_ROOT); ports get $SMSGW_PORT_OFFSET.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/platform.h"

namespace {

constexpr int kCommandPort = 20205;
constexpr const char* kResponseFile = "/var/run/RESPONSE_FILE";

int usage() {
  std::fprintf(stderr,
               "usage: smsctl cmd <command text>\n"
               "       smsctl send [--user U] [--encoding E] [--api ID] [--priority P]\n"
               "                   [--name CONTACT]... [--group GROUP]... [NUMBER]... -- TEXT\n"
               "       smsctl sim <simulator request>    (see tools/gsmsim/README.md)\n"
               "       smsctl segments create|remove|show\n"
               "options of all: --timeout SECONDS (real seconds to wait for a reply, default 10)\n");
  return 2;
}

bool wait_readable(int fd, double seconds) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  timeval tv{static_cast<time_t>(seconds), static_cast<suseconds_t>((seconds - static_cast<long>(seconds)) * 1e6)};
  return select(fd + 1, &set, nullptr, nullptr, &tv) > 0;
}

// The command exchange: the length in decimal, then the text; the reply comes back to us.
int server_command(const std::string& text, double timeout) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(platform::port(kCommandPort)));
  std::string len = std::to_string(text.size());
  if (fd < 0 || sendto(fd, len.data(), len.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 ||
      sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
    std::perror("smsctl: send");
    return 1;
  }
  if (!wait_readable(fd, timeout)) {
    std::fprintf(stderr, "smsctl: no reply from port %d within %g s\n", platform::port(kCommandPort), timeout);
    return 1;
  }
  char buf[65536];
  ssize_t n = recv(fd, buf, sizeof buf, 0);
  close(fd);
  if (n < 0) return 1;
  std::string reply(buf, static_cast<size_t>(n));
  std::printf("%s\n", reply.c_str());
  if (reply == kResponseFile) {
    if (FILE* f = platform::fopen(kResponseFile, "rb")) {
      size_t k;
      while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) std::fwrite(buf, 1, k, stdout);
      std::fclose(f);
      std::printf("\n");
    }
  }
  return 0;
}

std::string list_field(const char* label, const std::vector<std::string>& items) {
  std::string list;
  for (const std::string& i : items) list += i + "^|^";
  return std::string(label) + std::to_string(list.size()) + ":" + list;
}

int send_request(int argc, char** argv, int i, double timeout) {
  std::string user = "admin", encoding = "0", api, priority;
  std::vector<std::string> numbers, names, groups;
  std::string text;
  bool have_text = false;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--user") user = next();
    else if (a == "--encoding") encoding = next();
    else if (a == "--api") api = next();
    else if (a == "--priority") priority = next();
    else if (a == "--name") { names.push_back("0"); names.push_back(next()); }
    else if (a == "--group") groups.push_back(next());
    else if (a == "--") {
      for (++i; i < argc; ++i) text += (have_text ? " " : "") + std::string(argv[i]), have_text = true;
    } else numbers.push_back(a);
  }
  if (!have_text || (numbers.empty() && names.empty() && groups.empty())) return usage();
  for (const std::string& f : numbers)
    if (f.find("^|^") != std::string::npos || f.find(")|(") != std::string::npos) {
      std::fprintf(stderr, "smsctl: a recipient cannot contain a field separator\n");
      return 2;
    }
  if (text.find(")|(") != std::string::npos) {
    std::fprintf(stderr, "smsctl: the text cannot contain \")|(\"\n");
    return 2;
  }
  std::string body = user + ")|(" + encoding + ")|(" + std::to_string(text.size()) + ")|(" + text + ")|(" +
                     list_field("NUMBER:", numbers) + ")|(" + list_field("NAME:", names) + ")|(" +
                     list_field("GROUP:", groups);
  // No "-" before the name fields: they are read from the first "-" on.
  std::string name = "/tmp/smsreqXXXXXX";
  platform::mkdir_p("/tmp");
  int fd = platform::mkstemp(&name);
  if (fd < 0) {
    std::perror("smsctl: request file");
    return 1;
  }
  if (write(fd, body.data(), body.size()) != static_cast<ssize_t>(body.size())) {
    std::perror("smsctl: write");
    close(fd);
    return 1;
  }
  close(fd);
  // The fields of the name: job id, modem index, priority.
  std::string path = name;
  if (!api.empty()) path += "-" + api + "-0-" + (priority.empty() ? "2" : priority);
  else if (!priority.empty()) path += "-0-0-" + priority;
  if (path != name && platform::rename(name, path) != 0) {
    std::perror("smsctl: rename");
    return 1;
  }
  std::printf("request file %s\n", path.c_str());
  return server_command(std::string("send-sms ") + (api.empty() ? "" : "api ") + path, timeout);
}

int simulator_request(const std::string& line, double timeout) {
  std::string real = platform::real_path("/var/run/gsmsim.ctl");
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (real.size() >= sizeof a.sun_path) return 1;
  std::strcpy(a.sun_path, real.c_str());
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::fprintf(stderr, "smsctl: cannot reach the simulator at %s\n", real.c_str());
    return 1;
  }
  std::string req = line + "\n";
  if (write(fd, req.data(), req.size()) < 0) return 1;
  std::string reply;
  char buf[8192];
  while (reply != ".\n" && (reply.size() < 3 || reply.compare(reply.size() - 3, 3, "\n.\n") != 0)) {
    if (!wait_readable(fd, timeout)) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  if (reply.size() >= 2) reply.resize(reply.size() - 2);  // the final "." line
  std::fwrite(reply.data(), 1, reply.size(), stdout);
  return reply.compare(0, 4, "ERR ") == 0 ? 1 : 0;
}

// Status segment (key 99, one byte "0") and job flags (key 12, 18 zero bytes),
// plus the modem process table /var/run/mdmlink_pid_file (152 zero bytes).
int segments(const std::string& what) {
  struct Seg {
    key_t key;
    size_t size;
    char fill;
  };
  const Seg segs[] = {{99, 1, '0'}, {12, 18, 0}};
  for (const Seg& s : segs) {
    key_t key = platform::ipc_key(s.key);
    if (what == "create") {
      int id = shmget(key, s.size, IPC_CREAT | 0666);
      if (id < 0) {
        std::perror("smsctl: shmget");
        return 1;
      }
      void* p = shmat(id, nullptr, 0);
      if (p != reinterpret_cast<void*>(-1)) {
        std::memset(p, s.fill, s.size);
        shmdt(p);
      }
    } else if (what == "remove") {
      int id = shmget(key, 0, 0);
      if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    } else if (what == "show") {
      int id = shmget(key, 0, 0);
      void* p = id >= 0 ? shmat(id, nullptr, SHM_RDONLY) : reinterpret_cast<void*>(-1);
      if (p == reinterpret_cast<void*>(-1)) {
        std::printf("key %d: none\n", static_cast<int>(key));
        continue;
      }
      std::printf("key %d:", static_cast<int>(key));
      for (size_t i = 0; i < s.size; ++i) std::printf(" %02x", static_cast<unsigned char>(static_cast<char*>(p)[i]));
      std::printf("\n");
      shmdt(p);
    } else {
      return usage();
    }
  }
  if (what == "create") {
    platform::mkdir_p("/var/run");
    if (FILE* f = platform::fopen("/var/run/mdmlink_pid_file", "wb")) {
      std::string zeros(152, '\0');
      std::fwrite(zeros.data(), 1, zeros.size(), f);
      std::fclose(f);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::init_or_exit("smsctl");
  double timeout = 10;
  int i = 1;
  if (i + 1 < argc && std::string(argv[i]) == "--timeout") {
    timeout = std::atof(argv[i + 1]);
    i += 2;
  }
  if (i >= argc) return usage();
  std::string verb = argv[i++];
  auto rest = [&]() {
    std::string s;
    for (int k = i; k < argc; ++k) s += (k > i ? " " : "") + std::string(argv[k]);
    return s;
  };
  if (verb == "cmd" && i < argc) return server_command(rest(), timeout);
  if (verb == "send") return send_request(argc, argv, i, timeout);
  if (verb == "sim" && i < argc) return simulator_request(rest(), timeout);
  if (verb == "segments" && i < argc) return segments(argv[i]);
  return usage();
}
