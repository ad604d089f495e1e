// The two programs run by hand: --help and --version answer and touch
// nothing, unknown arguments and invalid sandbox settings are refused with a
// reason before anything is touched.
#include <dirent.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

// Runs the built mdmlink and msgcore binaries with various arguments and environments and checks
// exit status, standard output and standard error. Requests for help or version must end with 0
// and an empty error stream, refusals with 2 and a message naming the cause. To show that nothing
// was touched, list_tree takes a snapshot of the sandbox before and after a run. Each test has its
// own sandbox, so none relies on another having run.
std::string program_path(const std::string& program) {
  return harness::build_dir() + "/" + program + "/" + program;
}

// Every path below dir with its size and modification time.
void list_tree(const std::string& dir, std::set<std::string>* out) {
  DIR* d = ::opendir(dir.c_str());
  // A directory that cannot be opened adds nothing and raises no error.
  if (d == nullptr) return;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    struct stat st;
    // lstat describes a symbolic link itself, not its target. An entry that vanishes after readdir
    // is skipped.
    if (::lstat(path.c_str(), &st) != 0) continue;
    // The nanoseconds matter: a file rewritten with the same size within the same second still
    // gives a different entry.
    out->insert(path + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                std::to_string(st.st_mtim.tv_nsec));
    // Since the mode comes from lstat, links to directories are not followed, so the walk cannot
    // loop or leave the tree through them.
    if (S_ISDIR(st.st_mode)) list_tree(path, out);
  }
  ::closedir(d);
}

TEST(ProgramCommandLine, HelpAndVersionAnswerOnStandardOutput) {
  harness::Sandbox box;
  for (const char* program : {"mdmlink", "msgcore"}) {
    SCOPED_TRACE(program);
    harness::Captured help = box.run({program_path(program), "--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(help.out.rfind(std::string("Usage: ") + program + " ", 0), 0u) << help.out;
    for (const char* needle : {"SMSGW_ROOT", "SMSGW_PORT_OFFSET", "SMSGW_IPC_KEY_OFFSET", "SMSGW_TIME_SCALE",
                               "--version", "Exit status"})
      EXPECT_NE(help.out.find(needle), std::string::npos) << needle;
    EXPECT_EQ(help.err, "");

    harness::Captured version = box.run({program_path(program), "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind(std::string(program) + " ", 0), 0u) << version.out;
    EXPECT_EQ(version.out.back(), '\n');
    EXPECT_EQ(version.err, "");
  }
  // Only mdmlink is given a line to work on; msgcore refuses any such argument.
  EXPECT_NE(box.run({program_path("mdmlink"), "--help"}).out.find("DEVICE"), std::string::npos);
}

TEST(ProgramCommandLine, UnknownArgumentsSayWhatIsWrong) {
  harness::Sandbox box;
  struct Case {
    std::vector<std::string> argv;
    const char* error;
  } cases[] = {
      {{program_path("msgcore"), "--bogus"}, "msgcore: unknown option '--bogus'"},
      {{program_path("msgcore"), "-h"}, "msgcore: unknown option '-h'"},
      {{program_path("msgcore"), "/dev/ttyS0"}, "msgcore: takes no arguments, not '/dev/ttyS0'"},
      {{program_path("mdmlink"), "--bogus", "/dev/ttyS0"}, "mdmlink: unknown option '--bogus'"},
      {{program_path("mdmlink"), "/dev/ttyS0", "-x"}, "mdmlink: unknown option '-x'"},
  };
  // The error must open the stream, so no other output may come before it. The mdmlink cases put
  // the bad option before and after the device, as either order must be refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv[1]);
    harness::Captured r = box.run(c.argv);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// The program that would take over the machine: asked for help it leaves no
// file, segment or process behind, and writes no log line.
TEST(ProgramCommandLine, AskedForHelpTheServerTouchesNothing) {
  harness::Sandbox box;
  std::set<std::string> before, after;
  // Taken once the sandbox exists, so its own files are in both snapshots. It is not renewed in
  // the loop, so a change left by any run shows up.
  list_tree(box.root(), &before);
  for (const char* arg : {"--help", "--version", "--bogus"}) {
    SCOPED_TRACE(arg);
    harness::Captured r = box.run({program_path("msgcore"), arg});
    // The exact status is left open because the three arguments end differently: 0 for help and
    // version, 2 for the unknown option.
    EXPECT_NE(r.status, -1);
    // list_tree only inserts, so without this, entries from the previous round would hide a file
    // that has since disappeared.
    after.clear();
    list_tree(box.root(), &after);
    EXPECT_EQ(after, before);
    // Without IPC_CREAT shmget only looks a key up, so a negative result means no such segment,
    // and the check itself creates none.
    EXPECT_LT(::shmget(box.key(99), 0, 0), 0);
    EXPECT_LT(::shmget(box.key(12), 0, 0), 0);
    EXPECT_TRUE(harness::processes_of_root(box.root()).empty());
  }
}

TEST(ProgramCommandLine, InvalidSandboxSettingsEndTheProgramWithAReason) {
  harness::Sandbox box;
  struct Case {
    const char* variable;
    const char* value;
  } cases[] = {
      {"SMSGW_ROOT", "not/absolute"},
      {"SMSGW_PORT_OFFSET", "many"},
      {"SMSGW_IPC_KEY_OFFSET", "1x"},
      {"SMSGW_TIME_SCALE", "0.25"},
  };
  for (const char* program : {"mdmlink", "msgcore"}) {
    std::string path = program_path(program);
    ASSERT_EQ(::access(path.c_str(), X_OK), 0) << path << " is not built";
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(program) + " " + c.variable + "=" + c.value);
      // Everything else points at the sandbox, so that a program that wrongly
      // started would still not touch the machine.
      std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
      for (const std::string& e : box.env()) {
        // Only an entry already in box.env() is replaced; a variable missing there would never
        // reach the program. The "=" in the prefix keeps a longer name from matching.
        env.push_back(e.rfind(std::string(c.variable) + "=", 0) == 0 ? std::string(c.variable) + "=" + c.value
                                                                      : e);
      }
      std::vector<std::string> argv = {path};
      // mdmlink gets its device so that the bad setting is the only thing left to refuse.
      if (std::string(program) == "mdmlink") argv.push_back("/dev/ttyS0");
      harness::Captured r = harness::run_captured(argv, env, 10);
      EXPECT_EQ(r.status, 2);
      // The reason has to name the offending variable as well as the program, so a general usage
      // error would not pass.
      EXPECT_NE(r.err.find(c.variable), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(program), std::string::npos) << r.err;
    }
  }
}

}  // namespace
