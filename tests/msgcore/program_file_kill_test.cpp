// Ending earlier programs on the appliance: only processes that run the
// program's own file are signalled, never a program of the same name started
// from another file. The programs here are copies of sleep(1) in a directory of
// the test's own, started by the test.
#include "msgcore/supervision/sandbox_kill.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

class ProgramFileKill : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::access("/bin/sleep", X_OK), 0);
    file_ = copy_of_sleep("/bin/mdmlink");
  }

  std::string copy_of_sleep(const std::string& logical) {
    std::string file = box_.path(logical);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    ::unlink(file.c_str());  // the sandbox links /bin/mdmlink to the built program: never write through it
    std::ifstream in("/bin/sleep", std::ios::binary);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    out.close();
    EXPECT_EQ(::chmod(file.c_str(), 0755), 0);
    return file;
  }
  void TearDown() override {
    for (pid_t p : children_) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
  }

  // Starts `file` under the name "mdmlink", as killall would see it.
  pid_t start(const std::string& file) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::execl(file.c_str(), "mdmlink", "60", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    children_.push_back(pid);
    // Until the exec is done the child still runs the test's own file.
    harness::Sandbox::wait_for([&] { return runs_program_file(pid, file); }, 5);
    return pid;
  }

  bool ended_by_kill(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    children_.erase(std::find(children_.begin(), children_.end(), pid));  // reaped: never signalled again
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  harness::Sandbox box_;
  std::string file_;
  std::vector<pid_t> children_;
};

TEST_F(ProgramFileKill, OnlyTheProgramFileItselfIsSignalled) {
  const std::string elsewhere = copy_of_sleep("/opt/other/mdmlink");
  pid_t ours = start(file_);
  pid_t same_name = start(elsewhere);
  EXPECT_TRUE(runs_program_file(ours, file_));
  EXPECT_FALSE(runs_program_file(same_name, file_));
  EXPECT_TRUE(runs_program_file(same_name, elsewhere));

  EXPECT_EQ(signal_processes_of_program_file(file_, SIGKILL), 1);
  EXPECT_TRUE(ended_by_kill(ours));
  EXPECT_EQ(::kill(same_name, 0), 0);  // still running
}

TEST_F(ProgramFileKill, AProcessWhoseFileWasReplacedStillCounts) {
  pid_t ours = start(file_);
  ASSERT_EQ(::unlink(file_.c_str()), 0);
  EXPECT_TRUE(runs_program_file(ours, file_));
  EXPECT_EQ(signal_processes_of_program_file(file_, SIGKILL), 1);
  EXPECT_TRUE(ended_by_kill(ours));
}

TEST_F(ProgramFileKill, ALinkIsFollowedToTheFile) {
  std::string link = box_.path("/bin/mdmlink-link");
  ::unlink(link.c_str());
  ASSERT_EQ(::symlink(file_.c_str(), link.c_str()), 0);
  pid_t ours = start(link);
  EXPECT_TRUE(runs_program_file(ours, link));
  EXPECT_TRUE(runs_program_file(ours, file_));
  EXPECT_FALSE(runs_program_file(::getpid(), file_));
}

}  // namespace
