// The send queue: entry forms, job names and files, order, spans, and the
// unfinished-jobs list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mdmlink/send/send_queue.h"
#include "tests/mdmlink/send_test_support.h"

using sendtest::SendQueueTest;

namespace {

// Lists the priorities from front to rear, so a test can compare the whole queue order at once.
std::vector<int> priorities(const SendQueue& q) {
  std::vector<int> out;
  for (auto* n : sendtest::queue_nodes(q)) out.push_back(n->priority);
  return out;
}

std::vector<int> msg_ids(const SendQueue& q) {
  std::vector<int> out;
  for (auto* n : sendtest::queue_nodes(q)) out.push_back(n->msg_id);
  return out;
}

}  // namespace

// ---- order ----------------------------------------------------------------

TEST_F(SendQueueTest, QueueIsOrderedByFallingPriorityKeepingArrivalOrder) {
  // With priorities 2, 5, 2 the second node moves to the front, and the first and third keep their
  // arrival order behind it: ids 2, 1, 3.
  struct Case {
    std::vector<int> added;
    std::vector<int> expected_ids;  // ids are the positions in `added`, from 1
  };
  const Case cases[] = {
      {{2, 5, 2}, {2, 1, 3}},
      {{3, 2, 2, 1, 2}, {1, 2, 3, 5, 4}},
      {{1, 2, 3}, {3, 2, 1}},
      {{2, 2, 2}, {1, 2, 3}},
      {{1, 3, 3, 2}, {2, 3, 4, 1}},
  };
  for (const auto& c : cases) {
    // Each case needs an empty queue, since nodes left from the case before would be sorted in
    // among the new ones.
    queue().drop_all();
    int id = 0;
    for (int p : c.added) {
      sendqueue_node* node = sendtest::new_node();
      sendtest::set_text(node, "x");
      node->priority = p;
      node->msg_id = ++id;
      ASSERT_EQ(queue().sendqueue_queue_add_node(node), 1);
    }
    EXPECT_EQ(msg_ids(queue()), c.expected_ids) << "added " << ::testing::PrintToString(c.added);
    // A node can go in before the last one, as the final 2 in 3, 2, 2, 1, 2 does, and then the
    // rear must stay on the 1. In 2, 2, 2 it must move with each add.
    EXPECT_EQ(queue().sendqueue_rear, queue_nodes().back());
    EXPECT_EQ(queue().sendqueue_rear->next, nullptr);
  }
}

TEST_F(SendQueueTest, AddRefusesMissingNodeAndNodeWithoutText) {
  EXPECT_EQ(queue().sendqueue_queue_add_node(nullptr), -1);
  sendqueue_node* node = sendtest::new_node();
  EXPECT_EQ(queue().sendqueue_queue_add_node(node), -1);
  EXPECT_EQ(queue().sendqueue_front, nullptr);
  // A refused node stays with the caller, who has to free it. Nodes that were accepted are left to
  // the queue.
  sendtest::free_node(node);
}

// ---- spans ----------------------------------------------------------------

TEST_F(SendQueueTest, SpanCountFollowsEncodingAndJoining) {
  // A text that fits one message carries no marker. Once split, a marker such as "(1of2)" takes 6
  // characters, leaving 154 of 160 in 7-bit and 134 of 140 in 8-bit, so 308 characters need two
  // spans and 309 need three. Joined PDUs carry a binary header instead and hold 153, so 307
  // already needs three. Joining applies when both PDU mode and the combine setting are on.
  struct Case {
    int enctype;
    int length;
    int pdu_mode;
    int combine;
    int max_span_len;
    int total_spans;
  };
  const Case cases[] = {
      {0, 20, 0, 0, 160, 1},     {0, 160, 0, 0, 160, 1},    {0, 161, 0, 0, 160, 2},
      {0, 300, 0, 0, 160, 2},    {0, 307, 0, 0, 160, 2},    {0, 307, 1, 1, 160, 3},
      {0, 307, 1, 0, 160, 2},    {0, 308, 0, 0, 160, 2},    {0, 309, 0, 0, 160, 3},
      {1, 140, 0, 0, 140, 1},    {1, 141, 0, 0, 140, 2},    {1, 268, 0, 0, 140, 2},
      {1, 269, 0, 0, 140, 3},    {2, 280, 0, 0, 280, 1},    {2, 300, 0, 0, 280, 2},
      {3, 300, 0, 0, 280, 2},    {0, 154 * 9, 0, 0, 160, 9},
      // From 10 spans the marker "(10of10)" takes 8 characters: 152 per span.
      {0, 154 * 9 + 1, 0, 0, 160, 10}, {0, 152 * 10, 0, 0, 160, 10},
      {0, 152 * 10 + 1, 0, 0, 160, 11},
  };
  for (const auto& c : cases) {
    modem().pdu_mode_status_config = c.pdu_mode;
    modem().pdu_combine_send = c.combine;
    sendqueue_node* node = sendtest::new_node();
    node->enctype = c.enctype;
    // Encodings 2 and 3 store the text as hex digits, so their lengths count digits: 280 digits
    // are 140 octets, which is one full message.
    sendtest::set_text(node, std::string(c.length, c.enctype >= 2 ? '0' : 'a'));
    ASSERT_EQ(queue().sendqueue_node_calc_spans(node), 1);
    SCOPED_TRACE("enctype " + std::to_string(c.enctype) + " length " + std::to_string(c.length));
    EXPECT_EQ(node->sms_len, c.length);
    // This stays the limit for an unsplit message, even where the marker or header leaves less
    // room in every span.
    EXPECT_EQ(node->max_span_len, c.max_span_len);
    EXPECT_EQ(node->total_spans, c.total_spans);
    EXPECT_EQ(node->span, 1);
    EXPECT_EQ(node->span_pos, 0);
    // The node keeps its own copy of both settings as they were when its spans were counted.
    EXPECT_EQ(node->pdu_mode_status, c.pdu_mode);
    EXPECT_EQ(node->pdu_combine_send, c.combine);
    sendtest::free_node(node);
  }
}

TEST_F(SendQueueTest, SevenBitLengthCountsEscapePairsTwice) {
  root_.write("/var/config/api.conf", "sevenbit-charset=3gpp\n");
  // In the 3gpp alphabet a brace is an escape code plus a second code. 80 braces make 160 codes
  // and fit one message; 81 make 162 and need two.
  for (auto [braces, spans] : {std::pair{80, 1}, std::pair{81, 2}}) {
    sendqueue_node* node = sendtest::new_node();
    sendtest::set_text(node, std::string(braces, '{'));
    ASSERT_EQ(queue().sendqueue_node_calc_spans(node), 1);
    EXPECT_EQ(node->sms_len, 2 * braces);
    EXPECT_EQ(node->total_spans, spans);
    sendtest::free_node(node);
  }
}

// The count follows the cut that keeps escape pairs whole: a pair across a
// boundary shortens that span, which may cost one span more than the length.
TEST_F(SendQueueTest, SevenBitCountKeepsEscapePairsWhole) {
  // Without joining a span holds 154 codes. After 153 letters the two codes of "[" would straddle
  // the cut, so the first span stops at 153. That leaves 4 codes for "[]" and 151 letters, 155 in
  // all, one too many for a second span. With 152 letters in front the pair ends exactly at 154
  // and two spans are enough. Joined spans follow the same rule with 153 codes.
  struct Case {
    const char* name;
    const char* charset;
    std::string text;
    int pdu_mode, combine;
    int sms_len, total_spans;
  };
  const std::string a152(152, 'a'), a153(153, 'a');
  const Case cases[] = {
      {"pair across the boundary", "3gpp", a153 + "[]" + std::string(151, 'a'), 0, 0, 308, 3},
      {"pair ends the first span", "3gpp", a152 + "[]" + std::string(152, 'a'), 0, 0, 308, 2},
      {"joined, pair across the boundary", "3gpp", a152 + "[" + a152, 1, 1, 306, 3},
      {"joined, pair opens the second span", "3gpp", a153 + "[" + std::string(151, 'a'), 1, 1, 306, 2},
      {"code page: no pairs", "pccp437", a153 + "[]" + std::string(151, 'a'), 0, 0, 306, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The charset is written before the count because it decides whether "[" costs one code or
    // two: the same text measures 308 codes with 3gpp and 306 with the code page.
    root_.write("/var/config/api.conf", std::string("sevenbit-charset=") + c.charset + "\n");
    modem().pdu_mode_status_config = c.pdu_mode;
    modem().pdu_combine_send = c.combine;
    sendqueue_node* node = sendtest::new_node();
    sendtest::set_text(node, c.text);
    ASSERT_EQ(queue().sendqueue_node_calc_spans(node), 1);
    EXPECT_EQ(node->sms_len, c.sms_len);
    EXPECT_EQ(node->total_spans, c.total_spans);
    sendtest::free_node(node);
  }
}

TEST_F(SendQueueTest, ConcatenationReferencesStartAtFiveAndWrapAfter255) {
  modem().pdu_mode_status_config = 1;
  std::vector<int> refs;
  // The values 5 to 255 take 251 messages, so index 250 gets 255, and the next two show the wrap
  // to 0 and on to 1. The 200 letters make every message need more than one span, which is what
  // draws a reference.
  for (int i = 0; i < 253; ++i) {
    sendqueue_node* node = sendtest::new_node();
    sendtest::set_text(node, std::string(200, 'a'));
    queue().sendqueue_node_calc_spans(node);
    refs.push_back(node->span_pdu_ref);
    sendtest::free_node(node);
  }
  EXPECT_EQ(refs[0], 5);
  EXPECT_EQ(refs[250], 255);
  EXPECT_EQ(refs[251], 0);
  EXPECT_EQ(refs[252], 1);

  // One-span messages and text mode take no reference.
  sendqueue_node* single = sendtest::new_node();
  sendtest::set_text(single, "short");
  queue().sendqueue_node_calc_spans(single);
  EXPECT_EQ(single->span_pdu_ref, 0);
  sendtest::free_node(single);
  modem().pdu_mode_status_config = 0;
  sendqueue_node* text_mode = sendtest::new_node();
  sendtest::set_text(text_mode, std::string(200, 'a'));
  queue().sendqueue_node_calc_spans(text_mode);
  EXPECT_EQ(text_mode->span_pdu_ref, 0);
  // The counter holds the reference handed out last. It is still 1 from the loop, so neither the
  // short message nor the text-mode one used up a number.
  EXPECT_EQ(queue().pdu_ref_counter, 1);
  sendtest::free_node(text_mode);
}

// ---- the string form ------------------------------------------------------

TEST_F(SendQueueTest, StringFormTakesLengthBytesOfTheText) {
  // The fields after "message " are job id, number, encoding, length and text, parted by "^|^".
  // The length decides where the text ends, so a separator inside it is kept as text: 5 gives
  // "Hello", while 20 exceeds the 13 bytes present and gives all of them. A missing text field,
  // another leading word or a negative length is refused.
  struct Case {
    std::string command;
    int result;
    std::string text;
    std::string number;
  };
  const Case cases[] = {
      {"message 0^|^5551234^|^0^|^5^|^Hello^|^there", 1, "Hello", "5551234"},
      {"message 0^|^5551234^|^0^|^20^|^Hello^|^there", 1, "Hello^|^there", "5551234"},
      {"message 9^|^+4917155^|^2^|^4^|^0041", 1, "0041", "+4917155"},
      {"message 0^|^5551234^|^0^|^5", -1, "", ""},
      {"message 0^|^5551234^|^0", -1, "", ""},
      {"api 0^|^5551234^|^0^|^5^|^Hello", -1, "", ""},
      {"message 0^|^5551234^|^0^|^-3^|^Hello", -1, "", ""},
  };
  for (const auto& c : cases) {
    sendqueue_node* node = sendtest::new_node();
    EXPECT_EQ(sendqueue_node_fill_from_message(c.command.c_str(), node), c.result) << c.command;
    if (c.result == 1) {
      EXPECT_EQ(std::string(node->sms_text), c.text);
      EXPECT_EQ(std::string(node->send_number), c.number);
      // The string form has no place for these values, so they get fixed ones: middle priority,
      // one recipient, and file position 0 because there is no job file to read further numbers
      // from.
      EXPECT_EQ(node->priority, 2);
      EXPECT_EQ(node->no_of_recp, 1);
      EXPECT_EQ(node->filepos, 0);
    }
    // The node belongs to the test whether filling it worked or not.
    sendtest::free_node(node);
  }
}

TEST_F(SendQueueTest, StringFormIsQueuedWithoutTouchingTheList) {
  queue().sendqueue_jobs_process_cmd("message 0^|^5551234^|^0^|^5^|^Hello^|^there");
  ASSERT_EQ(queue_nodes().size(), 1u);
  EXPECT_EQ(std::string(queue().sendqueue_front->sms_text), "Hello");
  EXPECT_EQ(queue().sendqueue_front->sms_len, 5);
  // The list holds paths of job files to load again after a restart. A string job has no file, so
  // it leaves no entry.
  EXPECT_FALSE(root_.exists("/var/run/unfinished_jobs"));
}

// ---- job names and files --------------------------------------------------

TEST_F(SendQueueTest, AnnouncementsReadJobIdAndPriorityFromTheName) {
  // After "api " the numbers at the end of the name are job id, modem index and priority; a plain
  // path has modem index and priority. A priority that is missing or 0 becomes 2, so
  // "/tmp/abc-0-0" and "/tmp/abc-0" are queued alike.
  struct Case {
    std::string command;
    std::string path;
    int msg_id;
    int priority;
  };
  const Case cases[] = {
      {"api /tmp/abc-17-0-3", "/tmp/abc-17-0-3", 17, 3},
      {"/tmp/abc-0-3", "/tmp/abc-0-3", 0, 3},
      {"/tmp/abc-0-0", "/tmp/abc-0-0", 0, 2},
      {"/tmp/abc-0", "/tmp/abc-0", 0, 2},
      {"api /tmp/abc-17", "/tmp/abc-17", 17, 2},
      // A plain path with three numbers: the modem index is read as priority.
      {"/tmp/abc-17-1-3", "/tmp/abc-17-1-3", 0, 1},
      {"/tmp/abc-17-0-3", "/tmp/abc-17-0-3", 0, 2},
      // A stored broadcast: job id, modem index, priority, as an api job.
      {"ISABROADCASTTRIGGER 0 /tmp/x-7-0-2", "/tmp/x-7-0-2", 7, 2},
      {"ISABROADCASTTRIGGER 0 /tmp/x-8-0-3", "/tmp/x-8-0-3", 8, 3},
  };
  for (const auto& c : cases) {
    queue().drop_all();
    write_job(c.path, 1, 0, "Hello", {"5551234"});
    queue().sendqueue_jobs_process_cmd(c.command.c_str());
    ASSERT_EQ(queue_nodes().size(), 1u) << c.command;
    sendqueue_node* node = queue().sendqueue_front;
    // The node keeps the bare path, without the leading command word.
    EXPECT_EQ(std::string(node->filename), c.path) << c.command;
    EXPECT_EQ(node->msg_id, c.msg_id) << c.command;
    EXPECT_EQ(node->priority, c.priority) << c.command;
    EXPECT_EQ(std::string(node->send_number), "5551234");
    EXPECT_EQ(std::string(node->sms_text), "Hello");
  }
}

// A zero byte is text like any other: the job keeps the length its file gives
// and the spans are counted over all of it.
TEST_F(SendQueueTest, TextWithZeroBytesKeepsTheLengthOfTheJobFile) {
  struct Case {
    const char* name;
    int enctype;
    std::string text;
    int sms_len;
    int total_spans;
  };
  // The two longer texts are one byte over a full message, 141 of 140 and 161 of 160. Had the
  // leading zero byte ended the text, its length would be 0.
  const Case cases[] = {
      {"eight_bit", 1, std::string("ab\0cdef", 7), 7, 1},
      {"seven_bit_zero_first", 0, std::string("\0abc", 4), 4, 1},
      {"eight_bit_two_spans", 1, std::string(1, '\0') + std::string(140, 'x'), 141, 2},
      {"seven_bit_two_spans", 0, std::string(1, '\0') + std::string(160, 'x'), 161, 2},
  };
  for (const auto& c : cases) {
    queue().drop_all();
    const std::string path = std::string("/tmp/") + c.name + "-4-0-2";
    write_job(path, 1, c.enctype, c.text, {"5551234"});
    queue().sendqueue_jobs_process_cmd(("api " + path).c_str());
    ASSERT_EQ(queue_nodes().size(), 1u) << c.name;
    EXPECT_EQ(queue().sendqueue_front->sms_len, c.sms_len) << c.name;
    EXPECT_EQ(queue().sendqueue_front->total_spans, c.total_spans) << c.name;
    // Counting the spans converts a 7-bit text into alphabet codes, so its bytes can differ from
    // those in the file. An 8-bit text stays as it was and can be compared. The explicit length
    // carries the comparison past the zero byte.
    if (c.enctype == 1) {
      EXPECT_EQ(std::string(queue().sendqueue_front->sms_text, c.sms_len), c.text) << c.name;
    }
  }
}

TEST_F(SendQueueTest, OtherCommandsAreDropped) {
  // A trigger needs both its number and a path, so one without the number and one with an empty
  // path count as unknown commands. Unlike a job whose file is unusable, these cause no report.
  for (const char* command :
       {"hello", "", "ISABROADCASTTRIGGER /tmp/x-7-0-2", "ISABROADCASTTRIGGER 0 ", "cmd foo"}) {
    queue().sendqueue_jobs_process_cmd(command);
    EXPECT_EQ(queue().sendqueue_front, nullptr) << command;
  }
  EXPECT_TRUE(reports_.take().empty());
}

TEST_F(SendQueueTest, UnusableJobFilesAreDeletedAndReportedAsFailed) {
  struct Case {
    std::string name;
    std::string content;  // "" : no file
  };
  // The fixed header is 12 bytes long, so the first 8 are a header cut short.
  const std::string header_only = sendtest::job_bytes(1, 0, "", {}).substr(0, 8);
  std::string short_text = sendtest::job_bytes(1, 0, "Hello", {});
  short_text.resize(short_text.size() - 2);
  // The cases fail at successive points of reading: opening the file, the header, the text two
  // bytes short, a promised recipient that is absent, and a recipient record with 30 of its 51
  // bytes.
  const Case cases[] = {
      {"missing", ""},
      {"header", header_only},
      {"shorttext", short_text},
      {"norecord", sendtest::job_bytes(1, 0, "Hello", {})},
      {"cutrecord", sendtest::job_bytes(1, 0, "Hello", {"5551234"}).substr(0, 12 + 5 + 30)},
  };
  for (const auto& c : cases) {
    const std::string path = "/tmp/" + c.name + "-5-0-2";
    if (!c.content.empty()) root_.write(path, c.content);
    queue().sendqueue_jobs_process_cmd(("api " + path).c_str());
    EXPECT_EQ(queue().sendqueue_front, nullptr) << c.name;
    EXPECT_FALSE(root_.exists(path)) << c.name;
    // "P_JB" goes out first, then the job id from the name and state 4 for failed. Taking the
    // reports also empties the recorder, so every round sees just its own.
    EXPECT_EQ(reports_.take(), (std::vector<std::string>{"P_JB", "SMSGapi 5 4"})) << c.name;
  }
  // Without a job id only "P_JB" goes out.
  queue().sendqueue_jobs_process_cmd("/tmp/missing-0-2");
  EXPECT_EQ(reports_.take(), std::vector<std::string>{"P_JB"});
  EXPECT_FALSE(root_.exists("/var/run/unfinished_jobs"));
}

// The second command starts with /tmp/ but climbs out of it through "..", and is refused like the
// others. The job still counts as failed under the id in its name, yet the file stays, in contrast
// to an unusable job file inside /tmp.
TEST_F(SendQueueTest, JobPathsOutsideTmpAreRefusedAndNotDeleted) {
  root_.write("/var/config/keep-1-0-2", sendtest::job_bytes(1, 0, "Hello", {"5551234"}));
  for (const char* command : {"api /var/config/keep-1-0-2", "api /tmp/../var/config/keep-1-0-2",
                              "ISABROADCASTTRIGGER 0 /var/config/keep-1-0-2"}) {
    queue().sendqueue_jobs_process_cmd(command);
    EXPECT_EQ(queue().sendqueue_front, nullptr) << command;
    EXPECT_TRUE(root_.exists("/var/config/keep-1-0-2")) << command;
    EXPECT_EQ(reports_.take(), (std::vector<std::string>{"P_JB", "SMSGapi 1 4"})) << command;
  }
}

TEST_F(SendQueueTest, RecipientsAreReadOneRecordAtATime) {
  // The header promises three recipients while the file has records for two, so the third read
  // runs into the end of the file.
  write_job("/tmp/rec-0-2", 3, 0, "Hi there", {"5551111", "+4917155"});
  sendqueue_node* node = sendtest::new_node();
  ASSERT_EQ(sendqueue_node_fill_from_file("/tmp/rec-0-2", node), 1);
  EXPECT_EQ(node->no_of_recp, 3);
  EXPECT_EQ(node->enctype, 0);
  EXPECT_EQ(node->sms_len, 8);
  EXPECT_EQ(std::string(node->send_number), "5551111");
  // Filling the node already reads the first record, so the position stands behind the 12-byte
  // header, 8 bytes of text and one 51-byte record, at 71.
  EXPECT_EQ(node->filepos, 12 + 8 + 51);
  ASSERT_EQ(sendqueue_node_get_next_number(node), 1);
  EXPECT_EQ(std::string(node->send_number), "+4917155");
  EXPECT_EQ(sendqueue_node_get_next_number(node), -1);
  // A failed read clears the number, so the previous recipient cannot be sent to a second time.
  EXPECT_EQ(std::string(node->send_number), "");
  sendtest::free_node(node);

  sendqueue_node* stringform = sendtest::new_node();
  EXPECT_EQ(sendqueue_node_get_next_number(stringform), -1);  // no file position
  sendtest::free_node(stringform);
}

// ---- the unfinished-jobs list -----------------------------------------------

TEST_F(SendQueueTest, AcceptedJobsAreListedAndRemovedWithTheirFile) {
  write_job("/tmp/a-1-0-2", 1, 0, "one", {"5551"});
  // This name begins with the whole of the first one, so removal by prefix or substring would take
  // the wrong line as well.
  write_job("/tmp/a-1-0-22", 1, 0, "two", {"5552"});
  write_job("/tmp/b-0-3", 1, 0, "three", {"5553"});
  queue().sendqueue_jobs_process_cmd("api /tmp/a-1-0-2");
  queue().sendqueue_jobs_process_cmd("api /tmp/a-1-0-22");
  queue().sendqueue_jobs_process_cmd("/tmp/b-0-3");
  // The list keeps the order of arrival, not of priority: the job with priority 3 came last and
  // stands last.
  EXPECT_EQ(root_.read("/var/run/unfinished_jobs"), "/tmp/a-1-0-2\n/tmp/a-1-0-22\n/tmp/b-0-3\n");

  // Only the exact line goes, though another name starts with it.
  sendqueue_node* a = nullptr;
  // The node is looked up by its file name because its place in the queue depends on priority.
  for (auto* n : queue_nodes())
    if (std::string(n->filename) == "/tmp/a-1-0-2") a = n;
  ASSERT_NE(a, nullptr);
  sendqueue_jobs_remove_file(a);
  EXPECT_EQ(root_.read("/var/run/unfinished_jobs"), "/tmp/a-1-0-22\n/tmp/b-0-3\n");
  EXPECT_FALSE(root_.exists("/tmp/a-1-0-2"));
  EXPECT_TRUE(root_.exists("/tmp/a-1-0-22"));
}

TEST_F(SendQueueTest, RestartReloadsListedJobsWithTheirIds) {
  write_job("/tmp/r-12-0-3", 2, 0, "api job", {"5551", "5552"});
  write_job("/tmp/p-0-1", 1, 0, "plain job", {"5553"});
  write_job("/tmp/x-7-0-2", 1, 0, "broadcast", {"5554"});
  write_job("/tmp/y-0-0-3", 1, 0, "broadcast without id", {"5555"});
  queue().sendqueue_jobs_process_cmd("api /tmp/r-12-0-3");
  queue().sendqueue_jobs_process_cmd("/tmp/p-0-1");
  queue().sendqueue_jobs_process_cmd("ISABROADCASTTRIGGER 0 /tmp/x-7-0-2");
  queue().sendqueue_jobs_process_cmd("ISABROADCASTTRIGGER 0 /tmp/y-0-0-3");
  const std::string list = root_.read("/var/run/unfinished_jobs");
  // A name with a non-zero job id is listed as a bare path and still gets its id back on reload.
  // With id 0 the "api " stays in the line: as a plain path, "/tmp/y-0-0-3" would have its modem
  // index read as priority and come back with 2 instead of 3.
  EXPECT_EQ(list, "/tmp/r-12-0-3\n/tmp/p-0-1\n/tmp/x-7-0-2\napi /tmp/y-0-0-3\n");
  const std::vector<int> ids_before = msg_ids(queue());
  const std::vector<int> prio_before = priorities(queue());

  // A listed job whose file is gone is reported and dropped; the rest come back.
  root_.write("/var/run/unfinished_jobs", list + "/tmp/gone-9-0-2\n");
  // Dropping the queue stands in for the restart. It leaves the job files in place, or the reload
  // would find nothing to read.
  queue().drop_all();
  queue().sendqueue_jobs_add_all_unfinished_jobs_file();
  EXPECT_EQ(msg_ids(queue()), ids_before);
  EXPECT_EQ(priorities(queue()), prio_before);
  // Both jobs of priority 3 lead in arrival order, then the broadcast with 2 and the plain job
  // with 1. The ids therefore follow as 12, 0, 7, 0.
  EXPECT_EQ(ids_before, (std::vector<int>{12, 0, 7, 0}));
  EXPECT_EQ(prio_before, (std::vector<int>{3, 3, 2, 1}));
  auto reports = reports_.take();
  EXPECT_EQ(reports, (std::vector<std::string>{"P_JB", "SMSGapi 9 4"}));
  // Reloaded jobs are not listed twice.
  EXPECT_EQ(root_.read("/var/run/unfinished_jobs"), list + "/tmp/gone-9-0-2\n");

  // The "api " line of the broadcast without an id is removed with its job.
  sendqueue_node* y = queue_nodes()[1];
  ASSERT_EQ(std::string(y->filename), "/tmp/y-0-0-3");
  sendqueue_jobs_remove_file(y);
  EXPECT_EQ(root_.read("/var/run/unfinished_jobs"),
            "/tmp/r-12-0-3\n/tmp/p-0-1\n/tmp/x-7-0-2\n/tmp/gone-9-0-2\n");
}

TEST_F(SendQueueTest, MissingListAtStartUpQueuesNothing) {
  queue().sendqueue_jobs_add_all_unfinished_jobs_file();
  EXPECT_EQ(queue().sendqueue_front, nullptr);
  // Empty lines are skipped rather than taken as jobs with an empty path, which would have caused
  // failure reports.
  root_.write("/var/run/unfinished_jobs", "\n\n");
  queue().sendqueue_jobs_add_all_unfinished_jobs_file();
  EXPECT_EQ(queue().sendqueue_front, nullptr);
  EXPECT_TRUE(reports_.take().empty());
}

// ---- texts with zero bytes ------------------------------------------------

// The length the job file gives is the text's length: a zero byte is data.
TEST_F(SendQueueTest, ZeroBytesInJobTextsKeepTheWholeText) {
  struct Case {
    const char* name;
    int enctype;
    std::string text;
    int sms_len;  // after the span count (7-bit: converted codes)
    const char* user_data;  // of the PDU: user data length and data
  };
  // In 8-bit the expected data is the length octet followed by each byte as two hex digits: 07,
  // then 61 62 00 63 64 65 66. The 7-bit case checks just the length and span count.
  const Case cases[] = {
      {"8-bit with a zero byte inside", 1, std::string("ab\0cdef", 7), 7, "0761620063646566\x1a"},
      {"8-bit starting with a zero byte", 1, std::string("\0abc", 4), 4, "0400616263\x1a"},
      {"7-bit starting with a zero byte", 0, std::string("\0Hi", 3), 3, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    queue().drop_all();
    write_job("/tmp/z-3-0-2", 1, c.enctype, c.text, {"5551234"});
    queue().sendqueue_jobs_process_cmd("api /tmp/z-3-0-2");
    ASSERT_EQ(queue_nodes().size(), 1u);
    sendqueue_node* node = queue().sendqueue_front;
    EXPECT_EQ(node->sms_len, c.sms_len);
    EXPECT_EQ(node->total_spans, 1);
    if (c.user_data != nullptr) {
      char pdu[512];
      ASSERT_EQ(queue().PDU_format_data(pdu, 511, node), 1);
      const std::string text(pdu);
      // The user data comes last in the PDU, so comparing the tail avoids spelling out the fields
      // before it. Reading the buffer as a C string works because a zero byte of the text appears
      // as the digits "00".
      EXPECT_EQ(text.substr(text.size() - std::strlen(c.user_data)), c.user_data) << text;
    }
    EXPECT_TRUE(reports_.take().empty());
  }
}

// A text that cannot be cut into spans fails its job at once, as a job file
// that cannot be read does: nothing is queued or sent, nothing is left behind.
TEST_F(SendQueueTest, JobWhoseSpansCannotBeCountedFails) {
  // The file itself is well formed and has a recipient; only its text is empty. Reading it
  // succeeds and the failure comes from counting the spans.
  write_job("/tmp/e-6-0-2", 1, 0, "", {"5551234"});
  queue().sendqueue_jobs_process_cmd("api /tmp/e-6-0-2");
  EXPECT_EQ(queue().sendqueue_front, nullptr);
  EXPECT_EQ(reports_.take(), (std::vector<std::string>{"P_JB", "SMSGapi 6 4"}));
  EXPECT_FALSE(root_.exists("/tmp/e-6-0-2"));
  EXPECT_EQ(root_.read("/var/run/unfinished_jobs"), "");

  // The same after a restart, from the unfinished-jobs list.
  write_job("/tmp/e-8-0-2", 1, 0, "", {"5551234"});
  // The line is written by hand because the normal path would refuse this job and not leave it in
  // the list.
  root_.write("/var/run/unfinished_jobs", "/tmp/e-8-0-2\n");
  queue().sendqueue_jobs_add_all_unfinished_jobs_file();
  EXPECT_EQ(queue().sendqueue_front, nullptr);
  EXPECT_EQ(reports_.take(), (std::vector<std::string>{"P_JB", "SMSGapi 8 4"}));
  EXPECT_FALSE(root_.exists("/tmp/e-8-0-2"));
  EXPECT_EQ(root_.read("/var/run/unfinished_jobs"), "");

  // And for the string form.
  queue().sendqueue_jobs_process_cmd("message 4^|^5551234^|^0^|^0^|^");
  EXPECT_EQ(queue().sendqueue_front, nullptr);
  EXPECT_EQ(reports_.take(), (std::vector<std::string>{"P_JB", "SMSGapi 4 4"}));
}
