// Sandboxes for the job store tests: the job database, the hp_jobexist
// segment, an API status file, and helpers to write requests and read rows.
#pragma once

#include <sys/shm.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/logging.h"
#include "common/platform.h"
#include "msgcore/core/state.h"
#include "msgcore/jobs/job_file.h"
#include "msgcore/jobs/utilities.h"
#include "tests/support/harness.h"

namespace jobs_test {

struct Row {
  std::string header;
  int modem = 0;
  int priority = 0;
  std::string stamp, data;
};

// The text form of a request; lists are given with their "^|^" already.
inline std::string job_query(const std::string& text, const std::string& numbers,
                             const std::string& names = "", const std::string& groups = "",
                             const std::string& user = "webuser", int encoding = 0) {
  auto section = [](const char* label, const std::string& list) {
    return std::string(label) + std::to_string(list.size()) + ":" + list;
  };
  return user + ")|(" + std::to_string(encoding) + ")|(" + std::to_string(text.size()) + ")|(" + text +
         ")|(" + section("NUMBER:", numbers) + ")|(" + section("NAME:", names) + ")|(" +
         section("GROUP:", groups);
}

// A sandbox for the job store, its state reset; whatever a test opened is
// closed again.
class JobsSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.apply_to_this_process();
    logger_reset_for_tests();
    g_srv = ServerState{};
    g_jobs = JobCounters{};
    platform::mkdir_p("/var/Jobs");
  }
  void TearDown() override {
    close_job_database();
    if (g_srv.hp_jobexist != nullptr) shmdt(g_srv.hp_jobexist);
    std::free(g_srv.sql_cmd);
    g_srv = ServerState{};
    int id = shmget(box_.key(kHpJobexistKey), 0, 0);
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
  }

  harness::Sandbox box_;
};

// The database open and an API status file with records for the ids 1-99.
class JobsFixture : public JobsSandbox {
 protected:
  void SetUp() override {
    JobsSandbox::SetUp();
    ASSERT_EQ(init_sqlite(), 0);
    ASSERT_EQ(init_hp_jobexist(), 0);
    std::string stat(4, '\0');
    for (uint32_t id = 1; id < 100; ++id) {
      stat.append(reinterpret_cast<const char*>(&id), 4);
      stat.append(68, '\0');
    }
    box_.write_file(kApiStatFile, stat);
  }

  // The status recorded for an id (-1: never written).
  int status_of(uint32_t id) const {
    std::string s = box_.read_file(kApiStatFile);
    size_t at = 4 + 72 * (id - 1);
    if (s.size() < at + 72) return -1;
    uint32_t stamp_year = 0;
    std::memcpy(&stamp_year, s.data() + at + 8 + 20, 4);
    if (stamp_year == 0) return -1;
    uint16_t word = 0;
    std::memcpy(&word, s.data() + at + 4, 2);
    return word >> 6;
  }

  std::vector<Row> rows() const {
    std::vector<Row> out;
    sqlite3_exec(
        job_database(), "select * from job_table",
        [](void* o, int n, char** v, char**) {
          if (n == 5) {
            static_cast<std::vector<Row>*>(o)->push_back(
                {v[0] ? v[0] : "", v[1] ? std::atoi(v[1]) : -1, v[2] ? std::atoi(v[2]) : -1,
                 v[3] ? v[3] : "", v[4] ? v[4] : ""});
          }
          return 0;
        },
        &out, nullptr);
    return out;
  }
};

}  // namespace jobs_test
