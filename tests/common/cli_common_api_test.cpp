// Writer of key=value configuration files.
#include "common/cli_common_api.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/common/sandbox_root.h"

namespace {

constexpr const char* kApiConf = "/var/config/api.conf";

// A directory that cannot be opened gives an empty list, just as an empty one does. Names come in
// the order of readdir, unsorted.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (struct dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  return names;
}

// The table fixes the matching rule: a line belongs to the key only when the text before "=" is
// exactly the key. Every such line is replaced where it stands; without one, the new line goes to
// the end. An unfinished last line is closed first, so "a=1" becomes "a=1\nlast-done=42\n".
TEST(CliWriteKeyValue, ReplacesOrAppendsAndKeepsEveryOtherLine) {
  const std::string long_comment = "# " + std::string(400, 'c') + "\n";
  struct Case {
    const char* what;
    const char* before;  // nullptr: no file
    const char* value;
    std::string after;
  } cases[] = {
      {"missing file is created", nullptr, "42", "last-done=42\n"},
      {"empty file", "", "42", "last-done=42\n"},
      {"appended at the end", "pdu-status=1\nsevenbit-charset=x\n", "42",
       "pdu-status=1\nsevenbit-charset=x\nlast-done=42\n"},
      {"replaced in place", "a=1\nlast-done=42\nb=2\n", "43", "a=1\nlast-done=43\nb=2\n"},
      {"every such line", "last-done=1\nx=2\nlast-done=3\n", "43",
       "last-done=43\nx=2\nlast-done=43\n"},
      {"longer key untouched", "last-done-at=5\n", "42", "last-done-at=5\nlast-done=42\n"},
      {"blank before = is another key", "last-done =5\n", "42", "last-done =5\nlast-done=42\n"},
      {"other bytes kept", "x=1\r\n\n  # note\n", "42", "x=1\r\n\n  # note\nlast-done=42\n"},
      {"last line without line feed", "a=1", "42", "a=1\nlast-done=42\n"},
      {"replaced last line without line feed", "a=1\nlast-done=9", "42", "a=1\nlast-done=42\n"},
      {"empty value", "last-done=9\n", "", "last-done=\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a root of its own, because the expected text is the whole file and the first
    // case needs the file to be absent.
    testroot::SandboxRoot box;
    if (c.before != nullptr) box.write(kApiConf, c.before);
    EXPECT_EQ(cli_write_key_value(kApiConf, "last-done", c.value), 1);
    EXPECT_EQ(box.read(kApiConf), c.after);
    // Success must also leave nothing behind in the temporary directory.
    EXPECT_TRUE(entries(box.path("/tmp")).empty());
  }
}

TEST(CliWriteKeyValue, LongLinesStayWhole) {
  testroot::SandboxRoot box;
  std::string comment = "# " + std::string(400, 'c') + "\n";
  std::string old_value = "last-done=" + std::string(300, '7') + "\n";
  box.write(kApiConf, comment + old_value + "z=1\n");
  EXPECT_EQ(cli_write_key_value(kApiConf, "last-done", "8"), 1);
  EXPECT_EQ(box.read(kApiConf), comment + "last-done=8\nz=1\n");
}

// The second call must find the line appended by the first, so the file ends with two lines and
// not three.
TEST(CliWriteKeyValue, WritingTwiceReplacesTheLineAppendedFirst) {
  testroot::SandboxRoot box;
  box.write(kApiConf, "pdu-status=1\n");
  EXPECT_EQ(cli_write_key_value(kApiConf, "last-done", "42"), 1);
  EXPECT_EQ(cli_write_key_value(kApiConf, "last-done", "43"), 1);
  EXPECT_EQ(box.read(kApiConf), "pdu-status=1\nlast-done=43\n");
}

// 0640 differs from the 0600 that mkstemp gives and from the 0644 usual for new files, so the
// check passes only if the mode was carried over.
TEST(CliWriteKeyValue, KeepsThePermissionsOfTheFile) {
  testroot::SandboxRoot box;
  box.write(kApiConf, "a=1\n");
  ASSERT_EQ(::chmod(box.path(kApiConf).c_str(), 0640), 0);
  EXPECT_EQ(cli_write_key_value(kApiConf, "last-done", "1"), 1);
  struct stat st;
  ASSERT_EQ(::stat(box.path(kApiConf).c_str(), &st), 0);
  // The mask removes the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(CliWriteKeyValue, RefusesWhatCannotBeWritten) {
  testroot::SandboxRoot box;
  box.write(kApiConf, "a=1\n");
  // Key and value must leave room for "=" and the line feed in a 255-character line.
  EXPECT_EQ(cli_write_key_value(kApiConf, "k", std::string(252, 'v').c_str()), 1);
  // With the one-letter key, "=" and the line feed, 252 characters make 1 + 1 + 252 + 1 = 255,
  // which fits; 253 make 256 and are refused.
  EXPECT_EQ(cli_write_key_value(kApiConf, "k", std::string(253, 'v').c_str()), 0);
  // Only the accepted value is there: the refused call neither shortened its value nor touched the
  // line.
  EXPECT_EQ(box.read(kApiConf), "a=1\nk=" + std::string(252, 'v') + "\n");
  // Null arguments, an empty key and a missing directory all return 0. An empty value is
  // different: the table above expects it to be written.
  EXPECT_EQ(cli_write_key_value(nullptr, "k", "v"), 0);
  EXPECT_EQ(cli_write_key_value(kApiConf, nullptr, "v"), 0);
  EXPECT_EQ(cli_write_key_value(kApiConf, "", "v"), 0);
  EXPECT_EQ(cli_write_key_value(kApiConf, "k", nullptr), 0);
  EXPECT_EQ(cli_write_key_value("/var/no_such_dir/api.conf", "k", "v"), 0);
}

TEST(CliWriteKeyValue, TheTemporaryFileIsMadeBelowTheRoot) {
  testroot::SandboxRoot box;
  box.write(kApiConf, "a=1\n");
  // With the sandbox's own /tmp gone, a writer that used the host's /tmp would still succeed and
  // so be noticed.
  ASSERT_EQ(::rmdir(box.path("/tmp").c_str()), 0);
  // Without $root/tmp there is nowhere to write: the file stays as it was.
  EXPECT_EQ(cli_write_key_value(kApiConf, "last-done", "5"), 0);
  EXPECT_EQ(box.read(kApiConf), "a=1\n");
}

TEST(CliWriteKeyValue, AFailedMoveIsAFailure) {
  testroot::SandboxRoot box;
  // A file cannot be renamed over a directory, so the call has to report failure, leave the
  // directory in place and still clean up its temporary file.
  ASSERT_EQ(::mkdir(box.path(kApiConf).c_str(), 0755), 0);  // not a file
  EXPECT_EQ(cli_write_key_value(kApiConf, "last-done", "5"), 0);
  struct stat st;
  ASSERT_EQ(::stat(box.path(kApiConf).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_TRUE(entries(box.path("/tmp")).empty());
}

// /tmp on another file system than the configuration: a directory of /dev/shm
// stands in for it when /dev/shm is a separate mount.
class AcrossFileSystems : public testing::Test {
 protected:
  void SetUp() override {
    struct stat shm;
    struct stat root;
    // rename() fails between file systems, and differing st_dev values show that there are two.
    // Without a second one the tests would exercise only the plain rename, so they are skipped.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(box_.root().c_str(), &root) != 0 ||
        shm.st_dev == root.st_dev) {
      GTEST_SKIP() << "no second file system at /dev/shm";
    }
    // mkdtemp writes the chosen name over the X characters, hence an array and not a pointer to a
    // literal.
    char tmpl[] = "/dev/shm/smsgw-common-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) GTEST_SKIP() << "/dev/shm not writable";
    other_ = tmpl;
    ::rmdir(box_.path("/tmp").c_str());
    // The link can be made only once the sandbox's own /tmp directory is removed. From then on,
    // temporary files land on the other file system while the path stays the same.
    ASSERT_EQ(::symlink(other_.c_str(), box_.path("/tmp").c_str()), 0);
  }
  void TearDown() override { testroot::remove_tree(other_); }

  testroot::SandboxRoot box_;
  std::string other_;
};

// Since the rename cannot work here, the content has to arrive by copying, with the same outcome
// as a rename: new text and old permissions.
TEST_F(AcrossFileSystems, TheFileIsCopiedAndTheTemporaryFileDeleted) {
  box_.write(kApiConf, "a=1\nlast-done=1\n");
  ASSERT_EQ(::chmod(box_.path(kApiConf).c_str(), 0600), 0);
  EXPECT_EQ(cli_write_key_value(kApiConf, "last-done", "2"), 1);
  EXPECT_EQ(box_.read(kApiConf), "a=1\nlast-done=2\n");
  EXPECT_TRUE(entries(other_).empty());
  // The copy passes through a sibling of the target, so the configuration directory is checked for
  // leftovers as well.
  EXPECT_EQ(entries(box_.path("/var/config")), std::vector<std::string>{"api.conf"});
  struct stat st;
  ASSERT_EQ(::stat(box_.path(kApiConf).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(AcrossFileSystems, AFailedCopyLeavesTheFileAndReportsFailure) {
  // A name so long that no sibling can be made next to it for the copy.
  std::string name = "/var/config/" + std::string(250, 'n');
  // 250 bytes are within the usual limit of 255 for a file name, but a sibling with more than five
  // characters added is not. The copy therefore fails before the target is touched.
  box_.write(name, "last-done=1\n");
  EXPECT_EQ(cli_write_key_value(name.c_str(), "last-done", "2"), 0);
  EXPECT_EQ(box_.read(name), "last-done=1\n");
  EXPECT_TRUE(entries(other_).empty());
}

}  // namespace

namespace {

// Two processes change two keys of one file at the same time, as the server
// and the modem process may: every update of each stays, and the other lines too.
TEST(CliWriteKeyValue, ConcurrentWritersLoseNoUpdate) {
  // Each writer changes its own key 150 times in the same file. If reading and replacing were not
  // one exclusive step, a process could put back a text holding the other's older value.
  testroot::SandboxRoot box;
  box.write(kApiConf, "sevenbit-charset=3gpp\n");
  constexpr int kRounds = 150;
  auto writer = [](const char* key) {
    for (int i = 1; i <= kRounds; ++i) {
      if (cli_write_key_value(kApiConf, key, std::to_string(i).c_str()) != 1) return false;
    }
    return true;
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit ends the child without running destructors or the remaining tests, so the sandbox is
  // left to the parent.
  if (child == 0) _exit(writer("pdu-status") ? 0 : 1);
  // The result is stored, not asserted at once, so the child is waited for in either case and the
  // file is read only after both have finished.
  const bool parent_ok = writer("last-done");
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(parent_ok);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string text = box.read(kApiConf);
  EXPECT_NE(text.find("sevenbit-charset=3gpp\n"), std::string::npos) << text;
  EXPECT_NE(text.find("pdu-status=" + std::to_string(kRounds) + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("last-done=" + std::to_string(kRounds) + "\n"), std::string::npos) << text;
  // Three lines are the untouched one and one for each key; a fourth would mean that a key was
  // appended twice.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
}

}  // namespace
