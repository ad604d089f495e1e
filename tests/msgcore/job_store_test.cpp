// Storing requests in the job database: rows, counters, statistics, the
// statement trace, the size limits, the database-full marker and refusals.
#include <sys/stat.h>
#include <unistd.h>

#include "common/parsing.h"
#include "tests/msgcore/jobs_fixture.h"

namespace jobs_test {
namespace {

// Drives the job store end to end inside a sandbox. A test usually writes a request file, hands a
// command naming it to add_to_pending_jobs, then checks what came of it: rows read back from
// job_table, the counters in g_jobs, the files left on disk and the status recorded for the
// request's id. The fixture opens a new database and writes status records for ids 1 to 99 before
// each test, so ids used here must stay in that range; status_of gives -1 where no status was
// written.
class JobStoreTest : public JobsFixture {};

TEST_F(JobStoreTest, RequestIsStoredWithItsTextUnchanged) {
  // The text and the user both hold single quotes, so the stored data must match byte for byte
  // while the trace shows the same quotes doubled.
  const std::string text = job_query("it's Bob's turn", "+4917^|^", "", "", "o'neil");
  // The three numbers in the name are the id, the modem and the priority: 7, 0 and 3 come back in
  // status_of(7), r.modem and r.priority.
  box_.write_file("/tmp/req-7-0-3", text);
  add_to_pending_jobs("send-sms api /tmp/req-7-0-3");
  ASSERT_EQ(rows().size(), 1u);
  const Row r = rows()[0];
  EXPECT_EQ(r.header, "send-sms api /tmp/req-7-0-3");
  EXPECT_EQ(r.modem, 0);
  EXPECT_EQ(r.priority, 3);
  EXPECT_EQ(r.data, text);
  EXPECT_EQ(r.stamp.size(), 17u);  // yy/mm/dd:hh:mm:ss
  EXPECT_EQ(r.stamp[2], '/');
  EXPECT_EQ(r.stamp[8], ':');
  EXPECT_FALSE(box_.exists("/tmp/req-7-0-3"));
  // The first line is the total, followed by the counts for priorities 1, 2, 3 and on, so one job
  // of priority 3 puts the second 1 on the fourth line.
  EXPECT_EQ(box_.read_file(kJobStatsFile), "1\n0\n0\n1\n0\n0");
  EXPECT_EQ(g_srv.hp_jobexist[0], 1);
  // The trace keeps the statement as text, its quotes doubled.
  EXPECT_EQ(box_.read_file(kQueryTrace),
            "insert into job_table (job_header, modem_index, priority, dt_time, job_data) values "
            "('send-sms api /tmp/req-7-0-3','0','3','" + r.stamp + "','o''neil)|(0)|(15)|(it''s Bob''s turn)|("
            "NUMBER:8:+4917^|^)|(NAME:0:)|(GROUP:0:')");
  EXPECT_EQ(status_of(7), -1);  // storing records no status
}

TEST_F(JobStoreTest, RowsThatTheDispatchCannotReachAreStoredWhereItLooks) {
  // The name asks for modem 5 and priority 7, but the row must land on modem 0 with priority 2,
  // and the counter must follow the stored priority.
  box_.write_file("/tmp/req-0-5-7", job_query("x", "1^|^"));
  add_to_pending_jobs("send-sms /tmp/req-0-5-7");
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].modem, 0);
  EXPECT_EQ(rows()[0].priority, 2);
  EXPECT_EQ(g_jobs.priority[2], 1);
}

TEST_F(JobStoreTest, RefusedRequestsAreDroppedWithTheirStatus) {
  struct Case {
    std::string name;
    std::string content;
    int status;  // for the API request; a web request gets none
  } cases[] = {
      {"toobig", std::string(5121, 'x'), 4},
      {"empty", "", 4},
      {"oddnames", job_query("t", "", "0^|^Bob^|^0^|^", ""), 4},
      {"longuser", job_query("t", "1^|^", "", "", std::string(50, 'u')), 4},
      {"badlength", "u)|(0)|(1)|(t)|(NUMBER:9:1^|^", 4},
  };
  // Each case takes one id, 10 to 14, shared by its two passes; only the API pass puts it in the
  // file name.
  uint32_t id = 10;
  for (const Case& c : cases) {
    for (bool api : {true, false}) {
      const std::string path = "/tmp/" + c.name + (api ? "-" + std::to_string(id) + "-0-2" : "");
      box_.write_file(path, c.content);
      add_to_pending_jobs((std::string("send-sms ") + (api ? "api " : "") + path).c_str());
      EXPECT_FALSE(box_.exists(path)) << path;
      if (api) {
        EXPECT_EQ(status_of(id), c.status) << path;
      }
    }
    ++id;
  }
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(g_jobs.total, 0);
  // A web request whose name fields look like a job id records nothing.
  box_.write_file("/tmp/web-40-0-2", "");
  add_to_pending_jobs("send-sms /tmp/web-40-0-2");
  EXPECT_EQ(status_of(40), -1);
}

TEST_F(JobStoreTest, PathsOutsideTheRequestDirectoriesAreNotTouched) {
  box_.write_file("/var/config/victim", job_query("t", "1^|^"));
  box_.write_file("/tmp/sub/req", job_query("t", "1^|^"));
  // The link's name carries id 20 and its target holds a well-formed request, so the refusal must
  // come from the link and not from the content.
  ASSERT_EQ(::symlink(box_.path("/var/config/victim").c_str(), box_.path("/tmp/link-20-0-2").c_str()), 0);
  ASSERT_EQ(::mkdir(box_.path("/tmp/dir-21-0-2").c_str(), 0755), 0);
  const char* commands[] = {
      "send-sms api /var/config/victim",      "send-sms api /tmp/../var/config/victim",
      "send-sms api /tmp/link-20-0-2",        "send-sms api /tmp/dir-21-0-2",
      "send-sms /tmp/sub/req",               "send-sms /var/tmp/../config/victim",
  };
  for (const char* c : commands) add_to_pending_jobs(c);
  EXPECT_TRUE(box_.exists("/var/config/victim"));
  EXPECT_TRUE(box_.exists("/tmp/sub/req"));
  EXPECT_TRUE(box_.exists("/tmp/link-20-0-2"));
  EXPECT_TRUE(box_.exists("/tmp/dir-21-0-2"));
  // The path is left alone, yet the id in its name still receives the refusal status.
  EXPECT_EQ(status_of(20), 4);
  EXPECT_EQ(status_of(21), 4);
  EXPECT_TRUE(rows().empty());
}

TEST_F(JobStoreTest, FullDatabaseRefusesWith608AndMarksIt) {
  // Grow the file beyond 4 MB.
  const std::string blob(1 << 20, 'b');
  // Five rows of 1 MB each take the file past 4 MB, while four might only just reach it.
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(exec_sql("insert into job_table values ('filler', 1, 1, 't', ?)", {blob}, 2), 1);
  }
  box_.write_file("/tmp/req-30-0-2", job_query("t", "1^|^"));
  add_to_pending_jobs("send-sms api /tmp/req-30-0-2");
  EXPECT_EQ(status_of(30), 608);
  EXPECT_TRUE(box_.exists(kJobFullMarker));
  EXPECT_EQ(g_jobs.db_full, 1);
  EXPECT_FALSE(box_.exists("/tmp/req-30-0-2"));
  // Only the five filler rows are there, so the refused request added none.
  EXPECT_EQ(rows().size(), 5u);
  // Once the rows are gone the file keeps its size, but stores are taken again.
  ASSERT_EQ(exec_sql("delete from job_table", 2), 1);
  // SQLite keeps freed pages in the file after a delete, so the file is still over the limit here.
  // The next store can therefore succeed only if free space inside the file is taken into account.
  ASSERT_GT(file_size(kJobDatabase), kMaxDatabaseSize);
  box_.write_file("/tmp/req-31-0-2", job_query("t", "1^|^"));
  add_to_pending_jobs("send-sms api /tmp/req-31-0-2");
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_EQ(status_of(31), -1);
}

TEST_F(JobStoreTest, BroadcastRecordsAreStoredUnderTheirHeader) {
  std::snprintf(g_srv.current_user, sizeof g_srv.current_user, "%s", "admin");
  box_.write_file("/var/run/pending_jobs-0-0-3", "0)|(0)|(0)|(2)|(+4917)|(hi)|(staff]|[");
  add_broadcast_to_pending_jobs("/var/run/pending_jobs-0-0-3", 36, 1);
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].header, "ISABROADCASTTRIGGER admin 3");
  EXPECT_EQ(rows()[0].priority, 3);
  EXPECT_FALSE(box_.exists("/var/run/pending_jobs-0-0-3"));
}

TEST_F(JobStoreTest, CountersAreRecomputedFromTheDatabase) {
  for (const char* q : {"insert into job_table values ('a', 0, 3, 't', 'x')",
                        "insert into job_table values ('b', 0, 1, 't', 'x')",
                        "insert into job_table values ('c', 0, 1, 't', 'x')"}) {
    // These rows bypass add_to_pending_jobs, so the counters know nothing of them until
    // init_job_counters reads the table.
    ASSERT_EQ(exec_sql(q, 2), 1);
  }
  init_job_counters();
  EXPECT_EQ(g_jobs.total, 3);
  EXPECT_EQ(g_jobs.priority[1], 2);
  EXPECT_EQ(g_jobs.priority[2], 0);
  EXPECT_EQ(g_jobs.priority[3], 1);
  EXPECT_EQ(box_.read_file(kJobStatsFile), "3\n2\n0\n1\n0\n0");
}

TEST_F(JobStoreTest, BoundValuesAreNeverStatementText) {
  // Pasted into the statement, this header would close the value list and drop the table; bound to
  // the placeholder, it must come back as plain text.
  const std::string header = "x'); drop table job_table; --";
  ASSERT_EQ(exec_sql("insert into job_table values (?, 0, 2, 't', 'd')", {header}, 2), 1);
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].header, header);
  EXPECT_EQ(exec_sql("select * from job_table where job_header = ?", {1, 2}, 2), -1) << "too many values";
}

}  // namespace
}  // namespace jobs_test
