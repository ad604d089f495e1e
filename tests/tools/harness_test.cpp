// The harness itself: separate sandboxes side by side, and nothing left behind.
#include <gtest/gtest.h>

#include <sys/shm.h>
#include <signal.h>

#include <set>
#include <thread>

#include "tests/support/harness.h"

namespace {

TEST(Harness, SandboxesSideBySideDoNotShareRootsPortsOrKeys) {
  constexpr int kCount = 4;
  std::vector<std::unique_ptr<harness::Sandbox>> boxes;
  for (int i = 0; i < kCount; ++i) boxes.push_back(std::make_unique<harness::Sandbox>());
  std::set<std::string> roots;
  std::set<int> ports, keys;
  for (auto& b : boxes) {
    roots.insert(b->root());
    ports.insert(b->port_offset());
    keys.insert(b->key_offset());
    EXPECT_LT(b->root().size() + sizeof("/var/run/INBOXSQL_SMSTEMP"), 108u);
  }
  EXPECT_EQ(roots.size(), static_cast<size_t>(kCount));
  EXPECT_EQ(ports.size(), static_cast<size_t>(kCount));
  EXPECT_EQ(keys.size(), static_cast<size_t>(kCount));

  // Each runs its own simulator at the same logical device path.
  std::vector<std::thread> threads;
  std::vector<std::string> replies(kCount);
  for (int i = 0; i < kCount; ++i) {
    threads.emplace_back([&, i] {
      harness::Simulator sim(*boxes[i]);
      replies[i] = sim.command("inject how=silent From box " + std::to_string(i));
      replies[i] += " " + sim.command("storage SM");
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(replies[i].compare(0, 7, "OK id=1"), 0) << replies[i];
    EXPECT_NE(replies[i].find("SM 1 id=1"), std::string::npos) << replies[i];
  }
}

TEST(Harness, EndsItsProcessesAndRemovesItsSegmentsAndRoot) {
  std::string root;
  pid_t pid, child;
  int status_id;
  {
    harness::Sandbox box;
    root = box.root();
    box.create_segments();
    EXPECT_EQ(box.status_byte(0), '0');
    EXPECT_EQ(box.status_byte(1), 0);  // beyond the one-byte segment
    box.create_pid_table();
    EXPECT_EQ(box.read_file("/var/run/mdmlink_pid_file"), std::string(152, '\0'));
    // The segment is checked by its id: once the slot is free again another
    // sandbox may create a segment under the same key.
    status_id = shmget(box.key(99), 0, 0);
    ASSERT_GE(status_id, 0);
    // A program that starts a child of its own and ignores SIGTERM.
    box.write_file("/bin/stubborn", "#!/bin/sh\ntrap '' TERM\nsleep 300 &\necho $! > \"$SMSGW_ROOT/child\"\nwhile :; do sleep 1; done\n");
    chmod(box.path("/bin/stubborn").c_str(), 0755);
    pid = box.start({"/bin/stubborn"}, "stubborn");
    ASSERT_TRUE(harness::Sandbox::wait_for([&] { return box.read_file("/child").size() > 1; }, 5));
    child = std::stoi(box.read_file("/child"));
    EXPECT_TRUE(box.running(pid));
  }
  EXPECT_NE(kill(pid, 0), 0);
  EXPECT_TRUE(harness::Sandbox::wait_for([&] { return kill(child, 0) != 0; }, 5));
  struct shmid_ds ds;
  EXPECT_LT(shmctl(status_id, IPC_STAT, &ds), 0);
  EXPECT_NE(access(root.c_str(), F_OK), 0);
}

TEST(Harness, StopAndWaitReportHowAProcessEnded) {
  harness::Sandbox box;
  pid_t a = box.start({"/bin/sh", "-c", "exit 3"}, "a");
  EXPECT_EQ(box.wait_exit(a, 5), 3);
  EXPECT_FALSE(box.running(a));
  pid_t b = box.start({"/bin/sh", "-c", "echo hello; sleep 30"}, "b");
  EXPECT_TRUE(harness::Sandbox::wait_for([&] { return box.log_of("b") == "hello\n"; }, 5));
  EXPECT_EQ(box.stop(b), 128 + SIGTERM);
  EXPECT_EQ(box.stop(b), 128 + SIGTERM);  // asking again is harmless
}

TEST(Harness, SyslogMirrorHelpers) {
  harness::Sandbox box;
  box.write_file("/var/log/messages", "x modem[1]: debug: one P_JB\nx modem[1]: debug: two P_JB\n");
  EXPECT_EQ(box.syslog_count("P_JB"), 2u);
  EXPECT_TRUE(box.wait_syslog("two", 0.1));
  EXPECT_FALSE(box.wait_syslog("three", 0.1));
}

}  // namespace
