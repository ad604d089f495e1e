// smsctl segments: the two shared-memory segments as the server makes them, for
// running the modem process without the server.
#include <sys/shm.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/platform.h"
#include "tools/smsctl/args.h"
#include "tools/smsctl/json.h"
#include "tools/smsctl/subcommand.h"

namespace {

// The keys, sizes and fill bytes described here repeat kSegments and create_pid_table, so a change
// there needs one here.
constexpr const char* kHelp =
    "Usage: smsctl segments create|show|remove [--creator PID]... [--json]\n"
    "\n"
    "The two shared-memory segments of the gateway, at the keys of this sandbox\n"
    "(SMSGW_IPC_KEY_OFFSET added):\n"
    "  key 99  the modem status segment, one byte per modem (\"1\" when ready)\n"
    "  key 12  the high-priority job flags, 18 bytes\n"
    "\n"
    "  create   makes both as the server does (\"0\" and 18 zero bytes) and\n"
    "           /var/run/mdmlink_pid_file with 152 zero bytes, so that mdmlink can\n"
    "           run without msgcore\n"
    "  show     their bytes, and the process that created each\n"
    "  remove   removes both; with --creator only those created by one of the\n"
    "           given processes\n";

// One segment to make: its key before the sandbox offset, its size in bytes and the byte that
// fills it.
struct Segment {
  key_t key;
  size_t size;
  char fill;
};
// The first fill is the character '0', which show prints as 30; the second is a true zero byte,
// printed as 00.
const Segment kSegments[] = {{99, 1, '0'}, {12, 18, 0}};

// Without IPC_EXCL an existing segment is opened rather than refused, and then filled again, so
// create also resets flags already set. shmget fails if the existing segment is smaller than the
// size asked for.
int create(const Segment& s) {
  int id = ::shmget(platform::ipc_key(s.key), s.size, IPC_CREAT | 0666);
  if (id < 0) {
    std::perror("smsctl segments: shmget");
    return 1;
  }
  void* p = ::shmat(id, nullptr, 0);
  if (p != reinterpret_cast<void*>(-1)) {
    std::memset(p, s.fill, s.size);
    ::shmdt(p);
  }
  return 0;
}

// Does nothing for a segment that does not exist, so remove can be repeated. With creators given,
// the creating process id kept by the kernel has to equal one of them.
void remove(const Segment& s, const std::vector<std::string>& creators) {
  // Size 0 and no flags look up an existing segment of whatever size, without making one.
  int id = ::shmget(platform::ipc_key(s.key), 0, 0);
  struct shmid_ds ds;
  if (id < 0 || ::shmctl(id, IPC_STAT, &ds) != 0) return;
  bool ours = creators.empty();
  for (const std::string& c : creators) ours = ours || std::to_string(ds.shm_cpid) == c;
  // The kernel only marks the segment here; it goes away once the last process has detached.
  if (ours) ::shmctl(id, IPC_RMID, nullptr);
}

// One segment as text or JSON; "" parts when it is missing.
std::string show(const Segment& s, bool json) {
  const key_t key = platform::ipc_key(s.key);
  int id = ::shmget(key, 0, 0);
  struct shmid_ds ds;
  // Attaches read-only, and only after IPC_STAT has filled ds, which the loop and the creator
  // below read. A failure at any of the three steps gives the same pointer value, -1, and is shown
  // as a missing segment.
  void* p = id >= 0 && ::shmctl(id, IPC_STAT, &ds) == 0 ? ::shmat(id, nullptr, SHM_RDONLY)
                                                        : reinterpret_cast<void*>(-1);
  if (p == reinterpret_cast<void*>(-1)) {
    return json ? smsctl::JsonObject().number("key", key).boolean("exists", false).str()
                : "key " + std::to_string(key) + ": none";
  }
  std::string hex;
  // Stops at the smaller of the expected and the real size, so a segment made by another program
  // with fewer bytes is not read past its end.
  for (size_t i = 0; i < s.size && i < ds.shm_segsz; ++i) {
    char b[4];
    // The cast to unsigned char keeps a byte such as 0xff from being widened to ffffffff.
    std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(static_cast<char*>(p)[i]));
    hex += (hex.empty() || json ? "" : " ") + std::string(b);
  }
  ::shmdt(p);
  if (json)
    return smsctl::JsonObject().number("key", key).boolean("exists", true).text("bytes", hex)
        .number("creator", ds.shm_cpid).str();
  return "key " + std::to_string(key) + ": " + hex + "  (created by pid " + std::to_string(ds.shm_cpid) + ")";
}

// Opening with "wb" empties an existing table, so create resets this file along with the segments.
void create_pid_table() {
  platform::mkdir_p("/var/run");
  if (FILE* f = platform::fopen("/var/run/mdmlink_pid_file", "wb")) {
    std::string zeros(152, '\0');
    std::fwrite(zeros.data(), 1, zeros.size(), f);
    std::fclose(f);
  }
}

int run_segments(smsctl::Invocation& call) {
  const auto& words = call.args.positional;
  if (words.size() != 1) return call.usage_error(words.empty() ? "create, show or remove?" : "one action only");
  const std::string& what = words[0];
  const std::vector<std::string>& creators = call.args.all("--creator");
  // Process ids are checked before any action runs, so a bad one among several leaves both
  // segments in place.
  for (const std::string& c : creators) {
    std::string why = smsctl::check_whole_number(c, 1, 4194304);
    if (!why.empty()) return call.usage_error("--creator: " + why);
  }
  if (what == "create") {
    // Ends at the first failure: a segment made before it stays, and the pid table is not written.
    for (const Segment& s : kSegments)
      if (create(s) != 0) return 1;
    create_pid_table();
  } else if (what == "remove") {
    for (const Segment& s : kSegments) remove(s, creators);
  } else if (what == "show") {
    std::vector<std::string> shown;
    for (const Segment& s : kSegments) shown.push_back(show(s, call.context.json));
    if (call.context.json) std::printf("%s\n", smsctl::json_array(shown).c_str());
    else
      for (const std::string& line : shown) std::printf("%s\n", line.c_str());
  } else {
    return call.usage_error("unknown action '" + what + "' (create, show or remove)");
  }
  return 0;
}

const smsctl::Registration registration({"segments", "the shared-memory segments of this sandbox", kHelp,
                                          {{"--creator", "PID"}}, run_segments});

}  // namespace
