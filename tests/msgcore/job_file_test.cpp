// Opening the job database, the hp_jobexist flags, statements and statistics.
#include "msgcore/jobs/job_file.h"

#include <sys/shm.h>

#include <gtest/gtest.h>

#include <string>

#include "common/logging.h"
#include "common/platform.h"
#include "tests/msgcore/jobs_fixture.h"

namespace {

// Tests the job database together with the state built from it: the table that init_sqlite
// creates, the results of exec_sql, the flags for stored priority 3 jobs and the statistics file.
// Each test works in a sandbox, where the database and the statistics file lie under their usual
// paths. init_sqlite has to come before any statement, and a test that initialises twice closes
// the database and frees the statement buffer in between.
class JobFileTest : public jobs_test::JobsSandbox {
 protected:
  // Reads the stored table definition through a connection of its own. If the table is missing,
  // the callback is never called and the result stays empty.
  std::string table_sql() {
    std::string sql;
    sqlite3* db = nullptr;
    sqlite3_open(box_.path(kJobDatabase).c_str(), &db);
    sqlite3_exec(
        db, "select sql from sqlite_master where name='job_table'",
        [](void* out, int, char** v, char**) {
          *static_cast<std::string*>(out) = v[0] ? v[0] : "";
          // Zero tells SQLite to go on; any other value would make sqlite3_exec abort.
          return 0;
        },
        &sql, nullptr);
    sqlite3_close(db);
    return sql;
  }
};

TEST_F(JobFileTest, CreatesTheDatabaseWithItsExactTable) {
  EXPECT_EQ(init_sqlite(), 0);
  ASSERT_TRUE(box_.exists(kJobDatabase));
  // SQLite keeps the statement as given, with its first two words in capitals.
  EXPECT_EQ(table_sql(),
            "CREATE TABLE job_table (job_header varchar(300), modem_index INTEGER, priority "
            "INTEGER,  dt_time datetime, job_data varchar(5120))");
  ASSERT_NE(g_srv.sql_cmd, nullptr);
}

TEST_F(JobFileTest, AnExistingDatabaseIsUsedUnchanged) {
  ASSERT_EQ(init_sqlite(), 0);
  ASSERT_EQ(exec_sql("insert into job_table values ('send-sms /tmp/a', 0, 2, '26/12/20:10:00:00', 'x')", 2), 1);
  // The second init_sqlite call sets up a connection and a statement buffer again, so the first
  // ones are given back before it.
  close_job_database();
  std::free(g_srv.sql_cmd);
  ASSERT_EQ(init_sqlite(), 0);
  // Cleared first, so the 1 below can only come from the count query, which proves that the row
  // outlived the reopening.
  exec_sql_count_result = 0;
  ASSERT_EQ(exec_sql("select count(*) from job_table", 1), 1);
  EXPECT_EQ(exec_sql_count_result, 1);
}

// exec_sql gives -1 for a statement that fails and 1 for one that runs, even if it finds no rows.
TEST_F(JobFileTest, FailedStatementIsReported) {
  ASSERT_EQ(init_sqlite(), 0);
  EXPECT_EQ(exec_sql("select * from no_such_table", 2), -1);
  EXPECT_EQ(exec_sql("select * from job_table", 3), 1);
}

TEST_F(JobFileTest, HighPriorityFlagFollowsStoredPriority3Jobs) {
  for (int p3_rows : {0, 2}) {
    ASSERT_EQ(init_sqlite(), 0);
    // The database file stays from one round to the next, so the rows of the first have to go.
    exec_sql("delete from job_table", 2);
    for (int i = 0; i < p3_rows; ++i) {
      exec_sql("insert into job_table values ('send-sms /tmp/a', 0, 3, 't', 'x')", 2);
    }
    exec_sql("insert into job_table values ('send-sms /tmp/b', 0, 2, 't', 'x')", 2);
    exec_sql("insert into job_table values ('send-sms /tmp/c', 1, 3, 't', 'x')", 2);
    ASSERT_EQ(init_hp_jobexist(), 0);
    EXPECT_EQ(g_srv.hp_jobexist[0], p3_rows > 0 ? 1 : 0) << p3_rows;
    EXPECT_EQ(g_srv.hp_jobexist[1], 0) << "only the modems served are counted";
    // The flag is only 0 or 1, whereas this field holds the number of jobs, 2 in the second round.
    EXPECT_EQ(g_jobs.hp_jobs[0], p3_rows);
    // The flags lie in attached shared memory. Each round detaches it, closes the database and
    // frees the buffer, because the next one sets all three up again.
    shmdt(g_srv.hp_jobexist);
    g_srv.hp_jobexist = nullptr;
    close_job_database();
    std::free(g_srv.sql_cmd);
    g_srv.sql_cmd = nullptr;
  }
}

TEST_F(JobFileTest, StatisticsFileHoldsSixNumbers) {
  g_jobs.total = 6;
  g_jobs.priority[1] = 1;
  g_jobs.priority[2] = 2;
  g_jobs.priority[3] = 3;
  g_jobs.to_http_client = 4;
  g_jobs.to_mdmlink = 5;
  write_job_stats();
  // The order is total, priorities 1 to 3, jobs to the HTTP client, jobs to mdmlink, with no line
  // end after the last number.
  EXPECT_EQ(box_.read_file(kJobStatsFile), "6\n1\n2\n3\n4\n5");
}

TEST_F(JobFileTest, StatisticsFileIsRewrittenWholeEvenAfterItWasRemoved) {
  g_jobs.total = 12345;
  write_job_stats();
  EXPECT_EQ(box_.read_file(kJobStatsFile), "12345\n0\n0\n0\n0\n0");
  g_jobs.total = 1;
  write_job_stats();
  EXPECT_EQ(box_.read_file(kJobStatsFile), "1\n0\n0\n0\n0\n0") << "no leftover of the longer text";
  platform::unlink(kJobStatsFile);
  g_jobs.total = 2;
  write_job_stats();
  EXPECT_EQ(box_.read_file(kJobStatsFile), "2\n0\n0\n0\n0\n0");
  // After the rename, the next write must create a new file under the usual path. The moved file
  // keeping its 2 shows that nothing is written through to the old one.
  ASSERT_EQ(platform::rename(kJobStatsFile, "/var/run/moved"), 0);
  g_jobs.total = 3;
  write_job_stats();
  EXPECT_EQ(box_.read_file(kJobStatsFile), "3\n0\n0\n0\n0\n0");
  EXPECT_EQ(box_.read_file("/var/run/moved"), "2\n0\n0\n0\n0\n0");
}

TEST_F(JobFileTest, JobsSentCounterRestartsAtZeroWhenItTurnsNegative) {
  // The largest 32-bit int: one more job would turn the count negative, so it restarts at 0 and
  // the next job makes it 1.
  g_jobs.to_mdmlink = 0x7fffffff;
  count_job_sent_to_mdmlink();
  EXPECT_EQ(g_jobs.to_mdmlink, 0);
  count_job_sent_to_mdmlink();
  EXPECT_EQ(g_jobs.to_mdmlink, 1);
  EXPECT_EQ(box_.read_file(kJobStatsFile), "0\n0\n0\n0\n0\n1");
}

}  // namespace
