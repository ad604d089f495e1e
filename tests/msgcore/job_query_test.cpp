// The two forms of a send request, and the checks on the "send-sms" path.
#include "msgcore/jobs/job_query.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "msgcore/jobs/send_command.h"
#include "tests/support/harness.h"

namespace {

// Checks how a send request is read from its text form, turned into the packed form and back, and
// how the "send-sms" line naming a request file is taken apart and its path checked. The text form
// has four fields and up to three sections, each with a declared length that must match its list;
// the packed form replaces the separators with fixed sizes and binary lengths. The parsing tests
// reuse one result object on purpose or by turn, so each parse must also clear what the previous
// one left.
TEST(JobQuery, AcceptedAndRefusedRequests) {
  // The number in a section counts the characters of its list, terminators included: "111^|^22" is
  // 3 + 3 + 2 = 8. "0^|^Bob^|^" has 10, so the declared 9 is refused. "0^|^Bob^|^1^|^" does have
  // 14, but its three items cannot form the pairs a NAME list needs. "odd" passes, since without a
  // terminator it holds no item.
  struct Case {
    std::string text;
    bool accepted;
    const char* reason_part;  // for a refusal
  } cases[] = {
      {"bob)|(0)|(5)|(hello)|(NUMBER:8:111^|^22)|(NAME:0:)|(GROUP:0:", true, ""},
      {"bob)|(0)|(5)|(hello", true, ""},  // no sections
      {"bob)|(0)|(5)|(hello)|()|()|(GROUP:4:a^|^", true, ""},
      {"bob)|(0)|(5)|(hello)|(NUMBER:7:__ALL__)|(NAME:3:odd", true, ""},
      {"bob)|(0)|(5)|(hello)|(NUMBER::", true, ""},
      {"bob)|(0)|(5)|(hello)|(NUMBER:0:)|(NAME:0:)|(GROUP:4:a^|^\n", true, ""},  // a final line end
      {"bob)|(0)|(5", false, "four fields"},
      {"bob)|(0)|(5)|(hel)|(lo)|(NUMBER:0:)|(NAME:0:)|(GROUP:0:", false, "separator"},
      {std::string(50, 'u') + ")|(0)|(1)|(x", false, "user name"},
      {"bob)|(0)|(-1)|(x", false, "Invalid SMS Length"},
      {"bob)|(0)|(99999)|(x", false, "beyond"},
      {"bob)|(0)|(1)|(x)|(NUMBER:4", false, "':'"},
      {"bob)|(0)|(1)|(x)|(NUMBER:x:1^|^", false, "not a number"},
      {"bob)|(0)|(1)|(x)|(NUMBER:3:1^|^", false, "differs"},
      {"bob)|(0)|(1)|(x)|(NUMBER:9:1^|^)|(NAME:0:", false, "differs"},
      {"bob)|(0)|(1)|(x)|(NUMBER:0:)|(NAME:9:0^|^Bob^|^", false, "differs"},
      {"bob)|(0)|(1)|(x)|(NUMBER:0:)|(NAME:14:0^|^Bob^|^1^|^", false, "odd"},
  };
  for (const Case& c : cases) {
    JobQuery q;
    std::string reason;
    EXPECT_EQ(parse_job_query(c.text, &q, &reason), c.accepted) << c.text << " / " << reason;
    if (!c.accepted) {
      // Only a part of the reason is compared, so its wording may change around that part.
      EXPECT_NE(reason.find(c.reason_part), std::string::npos) << c.text << " / " << reason;
    }
  }
}

TEST(JobQuery, FieldsAndItems) {
  JobQuery q;
  std::string reason;
  ASSERT_TRUE(parse_job_query("ann)|(2)|(6)|(0041)|(NUMBER:8:111^|^22)|(NAME:10:0^|^Bob^|^)|(GROUP:4:a^|^",
                              &q, &reason));
  EXPECT_EQ(q.user, "ann");
  EXPECT_EQ(q.encoding, 2);
  // The length is given explicitly, because a string built from the literal alone would end at the
  // first zero byte.
  EXPECT_EQ(q.text, std::string("0041\0\0", 6)) << "a short text is padded to its length";
  EXPECT_EQ(q.number.items(), std::vector<std::string>{"111"}) << "an item needs its terminator";
  EXPECT_EQ(q.name.items(), (std::vector<std::string>{"0", "Bob"}));
  EXPECT_EQ(q.group.items(), std::vector<std::string>{"a"});
  // The declared length wins over the text in both directions. The request has no sections, so the
  // number section of the previous parse must be gone from the reused object.
  ASSERT_TRUE(parse_job_query("ann)|(0)|(2)|(hello", &q, &reason));
  EXPECT_EQ(q.text, "he") << "a long text is cut to its length";
  EXPECT_FALSE(q.number.present);
}

TEST(JobQuery, PackedFormRoundTrip) {
  JobQuery q;
  std::string reason;
  ASSERT_TRUE(parse_job_query("ann)|(1)|(2)|(hi)|(NUMBER:4:111^)|(NAME:0:)|(GROUP:4:a^|^", &q, &reason));
  const std::string packed = pack_job_query(q);
  // The user name fills 50 bytes, padded with zeros. Encoding and text length follow as two 32-bit
  // integers in the machine's own byte order, and then the text.
  std::string expect(50, '\0');
  expect.replace(0, 3, "ann");
  int32_t v[2] = {1, 2};
  expect.append(reinterpret_cast<char*>(v), 8);
  expect += "hi";
  // A section is its label, a 32-bit length and the list, with no separators in between. An empty
  // list still gets its label and a zero length.
  auto section = [&](const char* label, const std::string& list) {
    int32_t n = static_cast<int32_t>(list.size());
    expect += label;
    expect.append(reinterpret_cast<char*>(&n), 4);
    expect += list;
  };
  section("NUMBER:", "111^");
  section("NAME:", "");
  section("GROUP:", "a^|^");
  EXPECT_EQ(packed, expect);
  JobQuery back;
  ASSERT_TRUE(unpack_job_query(packed, &back));
  EXPECT_EQ(back.user, "ann");
  EXPECT_EQ(back.text, "hi");
  EXPECT_EQ(back.number.list, "111^");
  EXPECT_EQ(back.group.list, "a^|^");

  // A request with its groups only keeps them.
  ASSERT_TRUE(parse_job_query("ann)|(0)|(2)|(hi)|()|()|(GROUP:4:a^|^", &q, &reason));
  ASSERT_TRUE(unpack_job_query(pack_job_query(q), &back));
  // back held a number section from the earlier unpacking, so this also shows that the object is
  // reset.
  EXPECT_FALSE(back.number.present);
  EXPECT_EQ(back.group.items(), std::vector<std::string>{"a"});
  // The header takes 50 + 8 bytes and the text 2, so 59 bytes end one short of the text.
  EXPECT_FALSE(unpack_job_query(packed.substr(0, 59), &back)) << "text cut short";
}

TEST(SendCommand, Parts) {
  SendCommand c;
  // The line end is cut off and the "api" word stays in request but not in path. Of "r-17-0-3",
  // the first number is the job id and the last the priority.
  ASSERT_TRUE(parse_send_command("send-sms api /tmp/r-17-0-3\r\n", &c));
  EXPECT_TRUE(c.api);
  EXPECT_EQ(c.path, "/tmp/r-17-0-3");
  EXPECT_EQ(c.request, "api /tmp/r-17-0-3");
  EXPECT_EQ(c.job_id, 17u);
  EXPECT_EQ(c.priority, 3);
  // Without numbers in the name the priority is 2, and the api mark of the previous line must be
  // cleared.
  ASSERT_TRUE(parse_send_command("send-sms /var/tmp/w", &c));
  EXPECT_FALSE(c.api);
  EXPECT_EQ(c.priority, 2);
  EXPECT_FALSE(parse_send_command("send-sms", &c));
  EXPECT_FALSE(parse_send_command("send-sms \n", &c));
}

TEST(SendCommand, RequestPaths) {
  harness::Sandbox box;
  // The checks are given plain paths such as /tmp/ok, so the sandbox has to be in force before
  // they are made.
  box.apply_to_this_process();
  box.write_file("/tmp/ok", "x");
  box.write_file("/var/tmp/ok2", "x");
  // The link leads to a file that is usable by itself; it is refused because links are not
  // followed.
  ASSERT_EQ(::symlink(box.path("/tmp/ok").c_str(), box.path("/tmp/link").c_str()), 0);
  ASSERT_EQ(::mkdir(box.path("/tmp/dir").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(box.path("/tmp/fifo").c_str(), 0644), 0);
  struct Case {
    std::string path;
    RequestFile expect;
  } cases[] = {
      {"/tmp/ok", RequestFile::usable},
      {"/var/tmp/ok2", RequestFile::usable},
      {"/tmp/absent", RequestFile::missing},
      {"/tmp/link", RequestFile::refused},
      {"/tmp/dir", RequestFile::refused},
      {"/tmp/fifo", RequestFile::refused},
      {"/tmp/", RequestFile::refused},
      {"/tmp/../etc/passwd", RequestFile::refused},
      {"/tmp/a..b", RequestFile::refused},
      {"/tmp/dir/ok", RequestFile::refused},
      {"/etc/passwd", RequestFile::refused},
      {"tmp/ok", RequestFile::refused},
      {"/tmpx/ok", RequestFile::refused},
      {"/var/run/file_to_mdmlink", RequestFile::refused},
      {"/tmp/" + std::string(76, 'a'), RequestFile::refused},
  };
  // A well-formed path with no file behind it is missing, not refused. Only regular files directly
  // in /tmp or /var/tmp pass, and ".." is refused even inside a name such as "a..b".
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_EQ(check_request_file(c.path, &reason), c.expect) << c.path;
    // A reason is written for a refusal and only then; a missing file leaves it empty.
    EXPECT_EQ(reason.empty(), c.expect != RequestFile::refused) << c.path << " / " << reason;
  }
}

}  // namespace
