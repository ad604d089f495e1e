// Reading of stored messages: the pure parsers, then announced indexes, reads,
// retries, deletions, listings and storage selection over a scripted modem.
#include "mdmlink/receive/stored_text.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "mdmlink/receive/received_text.h"
#include "tests/mdmlink/receive_test_support.h"

using reception::CmgrStatus;

namespace {

// The zone suffix is part of the stamp but of no expected value: the parser splits the stamp into
// date "26/03/05" and time "12:34:56" and drops "+04", as the zone_minus case shows for "-08" too.
const char* kStamp = "26/03/05,12:34:56+04";

// The text of a stored message as "AT+CMGR" shows it (AT+CSDH=1), without the
// final result.
std::string cmgr_body(const std::string& sender, const std::string& data, int first_octet = 4,
                      int data_coding = 0, const std::string& stamp = kStamp) {
  // The last header value is the byte count of data, taken from data itself, so text with line
  // breaks or result codes in it keeps a known extent. Keep the status first and ten characters
  // long: Storage cuts the seven characters of "+CMGR: " off this line, and a listing test
  // overwrites the status at offset 8.
  return "+CMGR: \"REC UNREAD\",\"" + sender + "\",,\"" + stamp + "\",145," +
         std::to_string(first_octet) + ",0," + std::to_string(data_coding) +
         ",\"+15550000000\",145," + std::to_string(data.size()) + "\r\n" + data;
}
// The blank line before "OK" belongs to the answer's frame, not to the message, so the expected
// data in the tables never ends in a line break.
std::string answer(const std::string& body) { return "\r\n" + body + "\r\n\r\nOK\r\n"; }

// A case that expects a failure gives only the first three values; the test returns before it
// compares the defaulted ones.
struct CmgrCase {
  const char* name;
  std::string text;
  CmgrStatus status;
  std::string sender = "";
  std::string date = "";
  std::string time = "";
  // The parsed encoding, not the data coding of the header: in the table, coding 0 gives 0,
  // codings 4 and 17 give 1, and coding 8 gives 2.
  int encoding = 0;
  std::string data = "";
};

// The stream that collects an "AT+CMGR" answer in text format.
at::AtStream cmgr_stream() {
  // Each caller gets a new stream with the command already begun, so nothing collected from an
  // earlier answer can leak into the next. The callback is handed a header line, from which the
  // extent of the data after it is worked out.
  at::AtStream s;
  s.begin("AT+CMGR=1", {"+CMGR:", "+CMGR:", [](std::string_view h) { return reception::message_data(h, false); }});
  return s;
}

// The table below registers these cases as the suite "Table/CmgrHeader", so the plain TEST that
// also uses the name CmgrHeader runs as a suite of its own.
class CmgrHeader : public ::testing::TestWithParam<CmgrCase> {};

// The answer as the channel collects it, then its "+CMGR:" line and data parsed.
TEST_P(CmgrHeader, Parses) {
  const CmgrCase& c = GetParam();
  at::AtStream s = cmgr_stream();
  s.feed(c.text);
  // Null when the answer has no "+CMGR:" line. The parser then gets an empty line and body, which
  // is how the no_cmgr case reaches its status.
  const at::Record* r = s.answer().first("+CMGR:");
  reception::CmgrText m;
  EXPECT_EQ(reception::parse_cmgr_text(r ? r->line : "", r ? r->body : "", 1, &m), c.status) << c.text;
  // The message fields have a stated meaning only after ok, so a failing case is judged by its
  // status alone.
  if (c.status != CmgrStatus::ok) return;
  EXPECT_EQ(m.sender, c.sender);
  EXPECT_EQ(m.date, c.date);
  EXPECT_EQ(m.time, c.time);
  EXPECT_EQ(m.encoding, c.encoding);
  EXPECT_EQ(m.data, c.data);
}

// The longest data the parser accepts. The table uses it as it is for the last good length and
// with one more character for too_long.
const std::string k320(320, 'x');

// Limits are tested from both sides: a sender of 49 passes and one of 50 fails, data of 320 passes
// and 321 fails. In no_values_commas_in_text the commas stand in the message text, so counting
// them over the whole answer would hide that the header stops after the stamp. In no_sca the
// header has its values but an empty field before the second 145, which is a different status from
// lost_csdh.
INSTANTIATE_TEST_SUITE_P(
    Table, CmgrHeader,
    ::testing::Values(
        CmgrCase{"text", answer(cmgr_body("+1234567890", "Hello")), CmgrStatus::ok,
                 "+1234567890", "26/03/05", "12:34:56", 0, "Hello"},
        CmgrCase{"zone_minus", answer(cmgr_body("555", "Hi", 4, 4, "26/03/05,12:34:56-08")),
                 CmgrStatus::ok, "555", "26/03/05", "12:34:56", 1, "Hi"},
        CmgrCase{"ucs2", answer(cmgr_body("555", "00480069", 4, 8)), CmgrStatus::ok, "555",
                 "26/03/05", "12:34:56", 2, "00480069"},
        CmgrCase{"other_coding", answer(cmgr_body("555", "Hi", 4, 17)), CmgrStatus::ok, "555",
                 "26/03/05", "12:34:56", 1, "Hi"},
        CmgrCase{"two_lines_of_data", answer(cmgr_body("555", "one\r\ntwo")), CmgrStatus::ok,
                 "555", "26/03/05", "12:34:56", 0, "one\r\ntwo"},
        CmgrCase{"empty_data", answer(cmgr_body("555", "")), CmgrStatus::ok, "555", "26/03/05",
                 "12:34:56", 0, ""},
        CmgrCase{"data_of_320", answer(cmgr_body("555", k320)), CmgrStatus::ok, "555",
                 "26/03/05", "12:34:56", 0, k320},
        CmgrCase{"sender_of_49", answer(cmgr_body(std::string(49, '7'), "x")), CmgrStatus::ok,
                 std::string(49, '7'), "26/03/05", "12:34:56", 0, "x"},
        CmgrCase{"data_of_321", answer(cmgr_body("555", k320 + "x")), CmgrStatus::too_long},
        CmgrCase{"sender_of_50", answer(cmgr_body(std::string(50, '7'), "x")),
                 CmgrStatus::sender_too_long},
        CmgrCase{"mms", answer(cmgr_body("555", "Hello", 64, 245)), CmgrStatus::mms},
        CmgrCase{"no_values_after_stamp",
                 "\r\n+CMGR: \"REC UNREAD\",\"555\",,\"26/03/05,12:34:56+04\"\r\nHello\r\n\r\nOK\r\n",
                 CmgrStatus::lost_csdh},
        CmgrCase{"no_values_commas_in_text",
                 "\r\n+CMGR: \"REC UNREAD\",\"555\",,\"26/03/05,12:34:56+04\"\r\na,b,c,d,e,\"f\",g\r\n"
                 "\r\nOK\r\n",
                 CmgrStatus::lost_csdh},
        CmgrCase{"no_sca",
                 "+CMGR: \"REC UNREAD\",\"555\",,\"26/03/05,12:34:56+04\",145,4,0,0,,145,2\r\nHi"
                 "\r\n\r\nOK\r\n",
                 CmgrStatus::no_sca},
        CmgrCase{"text_holding_ok_and_error", answer(cmgr_body("555", "OK\r\n\r\nERROR\r\n+CMS ERROR: 500")),
                 CmgrStatus::ok, "555", "26/03/05", "12:34:56", 0, "OK\r\n\r\nERROR\r\n+CMS ERROR: 500"},
        CmgrCase{"no_status_comma", "+CMGR: 0\r\n\r\nOK\r\n", CmgrStatus::parse_error},
        CmgrCase{"no_cmgr", "\r\nOK\r\n", CmgrStatus::no_cmgr}),
    [](const ::testing::TestParamInfo<CmgrCase>& info) { return std::string(info.param.name); });

// A read can end anywhere inside an answer: a cut answer never ends well, so
// it is never parsed as a message.
TEST(CmgrHeader, EveryTruncationLeavesTheAnswerOpen) {
  const std::string whole = answer(cmgr_body("+1234567890", "Hello, world"));
  // The longest cut leaves off the last two bytes, so it ends in a bare "OK" without its line end;
  // even that must not count as the final result.
  for (size_t n = 0; n + 1 < whole.size(); ++n) {
    at::AtStream s = cmgr_stream();
    s.feed(whole.substr(0, n));
    EXPECT_NE(s.answer().final, at::Final::ok) << whole.substr(0, n);
  }
  // The counterpart of the loop: the same text uncut does end well, so the loop cannot pass merely
  // because the answer was malformed.
  at::AtStream s = cmgr_stream();
  s.feed(whole);
  EXPECT_EQ(s.answer().final, at::Final::ok);
}

// Index 0 counts as found here. Refusing it is left to the step that queues announcements, which
// AnnouncedIndexesAboveZeroAreQueued covers.
TEST(CmtiIndexes, NumberAfterTheCommaOfItsLine) {
  struct Case {
    const char* line;
    bool found;
    int index;
  } cases[] = {{"+CMTI: \"SM\",3", true, 3}, {"+CMTI: \"ME\",12", true, 12}, {"+CMTI: \"SM\"", false, 0},
               {"+CMTI: \"SM\",0", true, 0}};
  for (const Case& c : cases) {
    // Starts at a value that no case expects, so a parser that reports success without storing the
    // index fails on the "SM\",0" line instead of passing by chance.
    int index = -1;
    EXPECT_EQ(reception::cmti_index(c.line, &index), c.found) << c.line;
    if (c.found) {
      EXPECT_EQ(index, c.index) << c.line;
    }
  }
}

// The queue is one C string in which a comma follows each number, the last one included. Append
// returns false both for a number already present and for one that does not fit.
TEST(CmtiQueue, AppendsUpToTheLimitAndNeverOverruns) {
  char queue[512] = "";
  ASSERT_TRUE(reception::cmti_queue_append(queue, sizeof queue, 3));
  ASSERT_TRUE(reception::cmti_queue_append(queue, sizeof queue, 150));
  EXPECT_FALSE(reception::cmti_queue_append(queue, sizeof queue, 3));  // queued already
  EXPECT_STREQ(queue, "3,150,");
  EXPECT_EQ(reception::cmti_queue_numbers(queue), (std::vector<int>{3, 150}));

  // 507 characters is one below the fill limit of 508 for a 512-byte buffer. Appending "7," is
  // therefore still allowed and gives 509, after which the limit refuses "8,".
  std::string filled(507, '1');
  std::snprintf(queue, sizeof queue, "%s", filled.c_str());
  EXPECT_TRUE(reception::cmti_queue_append(queue, sizeof queue, 7));  // 507 < 508
  EXPECT_EQ(std::strlen(queue), 509u);
  EXPECT_FALSE(reception::cmti_queue_append(queue, sizeof queue, 8));  // full: dropped
  EXPECT_EQ(std::strlen(queue), 509u);

  std::snprintf(queue, sizeof queue, "%s", filled.c_str());
  // The fill limit alone would let this through, as 507 is below 508. The number and its comma
  // need 11 characters, though, and 507 + 11 + the terminating null is 519, more than 512, so the
  // length of the new entry has to be checked as well.
  EXPECT_FALSE(reception::cmti_queue_append(queue, sizeof queue, 2147483647));  // would overrun
  // A refused append leaves the queue as it was, with no part of the number written.
  EXPECT_EQ(std::strlen(queue), 507u);
}

// Only the number right after the prefix matters, so the text form with a quoted status and the
// PDU form with a numeric one are read alike. A line without a number gives 0.
TEST(CmglListing, IndexOfAListingLine) {
  EXPECT_EQ(reception::cmgl_index("+CMGL: 1,\"REC UNREAD\",\"555\",,\"26/03/05,12:34:56+04\""), 1);
  EXPECT_EQ(reception::cmgl_index("+CMGL: 27,1,,24"), 27);
  EXPECT_EQ(reception::cmgl_index("+CMGL:"), 0);
}

// ---- over a scripted modem ----------------------------------------------

// The modem's two storages, answering the storage commands.
class Storage {
 public:
  std::map<int, std::string> sm, me;  // index -> "+CMGR: ..." body
  // The answer to "AT+CPMS?" only. It is fixed text and does not follow the storage selected or
  // the messages held.
  std::string cpms_answer = "\r\n+CPMS: \"SM\",0,20,\"SM\",0,20,\"SM\",0,20\r\n\r\nOK\r\n";
  // Extra scripted answers: command -> answers by how often it was seen before.
  std::map<std::string, std::vector<std::string>> scripted;
  // Set by the test before at_sim() is called; while it is null, at_sim() changes the modem's side
  // only.
  MdmProcess* process = nullptr;  // the process reading from it

  // Scripted answers come first, one for each time the command is seen, and once they are used up
  // the same command is answered from the storage. A single scripted answer thus makes the first
  // read go wrong and the retry succeed. A scripted answer returns at once, so it has no effect on
  // the storage: a scripted "ERROR" to a selection leaves the old storage selected.
  std::string answer_to(const std::string& command, int seen) {
    // at_sim() and stored() take the same mutex, which is not recursive, so do not call them from
    // here.
    std::lock_guard<std::mutex> lock(mu_);
    auto s = scripted.find(command);
    if (s != scripted.end() && seen < static_cast<int>(s->second.size())) {
      return s->second[static_cast<size_t>(seen)];
    }
    // Chosen before the selection commands are looked at; a switch takes effect from the next
    // command on.
    auto& store = location_me_ ? me : sm;
    // Only these exact one-storage forms switch. The longer "AT+CPMS=\"SM\",\"SM\",\"SM\"" falls
    // through to the plain "OK" and leaves the selection alone.
    if (command == "AT+CPMS=\"SM\"") location_me_ = false;
    if (command == "AT+CPMS=\"ME\"") location_me_ = true;
    if (command == "AT+CPMS?") return cpms_answer;
    if (command.rfind("AT+CMGR=", 0) == 0) {
      // "AT+CMGR=" and "AT+CMGD=" are both eight characters long, so the slot number starts at
      // offset 8. Reading an empty slot is an error, which is what makes a needless second read of
      // a deleted message visible.
      auto it = store.find(std::atoi(command.c_str() + 8));
      return it == store.end() ? "\r\n+CMS ERROR: 321\r\n" : answer(it->second);
    }
    // Deleting goes on to the final "OK" even for an empty slot, so tests can script a read of a
    // slot that was never filled and still see its deletion accepted.
    if (command.rfind("AT+CMGD=", 0) == 0) store.erase(std::atoi(command.c_str() + 8));
    if (command == "AT+CMGL=\"ALL\"" || command == "AT+CMGL=\"REC UNREAD\"") {
      const bool unread_only = command.find("UNREAD") != std::string::npos;
      std::string listing = "\r\n";
      // The map is walked in ascending index order, which fixes the order of reads and reports
      // that the listing tests expect. Slot 1 holding "+CMGR: \"REC ..." is listed as "+CMGL:
      // 1,\"REC ...".
      for (const auto& [index, body] : store) {
        if (unread_only && body.compare(0, 20, "+CMGR: \"REC UNREAD\"") != 0) continue;
        listing += "+CMGL: " + std::to_string(index) + "," + body.substr(7);
        listing += "\r\n";
      }
      return listing + "\r\nOK\r\n";
    }
    return "\r\nOK\r\n";
  }
  // The modem and the process agree on the SIM as the storage read.
  void at_sim() {
    // Changes both sides together. Setting only one would leave the process reading a storage
    // other than the one it believes selected. Tests call it so that their list of commands need
    // not begin with "AT+CPMS=\"SM\"".
    std::lock_guard<std::mutex> lock(mu_);
    location_me_ = false;
    if (process != nullptr) process->modem.reading_location = 0;
  }
  size_t stored() {
    std::lock_guard<std::mutex> lock(mu_);
    return sm.size() + me.size();
  }

 private:
  std::mutex mu_;
  // The modem starts on its own memory, so messages put in sm are out of reach until a selection
  // command or at_sim() switches it.
  bool location_me_ = true;
};

class StoredReading : public recvtest::ReceptionTest {
 protected:
  // The sink is opened before the modem, so a server is there to take the first report. The
  // callback keeps the raw pointer: a test with a Storage of its own must reset modem_ before that
  // object goes out of scope.
  recvtest::FakeModem& start(Storage* storage) {
    storage->process = &p();
    sink();
    return modem([storage](const std::string& c, int seen) { return storage->answer_to(c, seen); });
  }
  // Position of the first command equal to c at or after from, or -1.
  int position(const std::string& c, size_t from = 0) {
    // A copy, so the position returned and the length walked belong to the same list.
    const auto all = modem_->commands();
    for (size_t i = from; i < all.size(); ++i) {
      if (all[i] == c) return static_cast<int>(i);
    }
    return -1;
  }
  Storage storage_;
};

// These 54 hex digits are 27 octets, the length the PDU test puts in its header. The leading "00"
// that the test adds is not counted in it.
const std::string kTpdu = "040A912143658709000062305021436500" "0AE8329BFD4697D9EC37";
// Fields are separated by "^|^" and the last one is empty. The number after the text is 0 for this
// message and 1 for data coding 4, as the encoding test below expects.
const std::string kHelloDatagram = "SMSG0^|^+1234567890^|^26/03/05^|^12:34:56^|^Hello^|^0^|^";

TEST_F(StoredReading, AnnouncedIndexReadReportedDeleted) {
  start(&storage_);
  storage_.sm[3] = cmgr_body("+1234567890", "Hello");
  modem_->inject("\r\n+CMTI: \"SM\",3\r\n");
  reception().receive_new_sms();
  EXPECT_EQ(sink().take(), std::vector<std::string>{kHelloDatagram});
  // Without at_sim() the process has to select the SIM before the read. The deletion comes last,
  // after the report, so a message is not lost from storage before it has been passed on.
  EXPECT_EQ(modem_->commands(),
            (std::vector<std::string>{"AT+CPMS=\"SM\"", "AT+CMGR=3", "AT+CMGD=3"}));
  EXPECT_EQ(storage_.stored(), 0u);
  EXPECT_EQ(p().modem.stats.received_count, 1);
  EXPECT_EQ(p().modem.reading_location, 0);
  EXPECT_STREQ(p().reception.cmti_queue, "");
  for (const char* line : {"Found +CMTI Index - 3", "Added Index: 3. CMTI queue:[3,]",
                           ": CMGR_read_message: tty[/dev/ttyS0]: Command Sent to Modem:[AT+CMGR=3]",
                           "Read CMGR message slot:[3]", "Delete SMS Index 3 Response:[",
                           "recvlog: [RECV FROM] : +1234567890 : [MSG] : Hello",
                           "Finished processing CMTI queue"}) {
    EXPECT_EQ(root_.count(line), 1u) << line;
  }
}

// The server away: the report is kept for it, so the message counts as
// reported and is deleted once (not retried as a failed send and then deleted).
TEST_F(StoredReading, ServerAwayReportKeptAndMessageDeleted) {
  storage_.process = &p();
  // start() is not used because it opens the sink, and this test needs the report to find no
  // server.
  modem([this](const std::string& c, int seen) { return storage_.answer_to(c, seen); });  // no server socket
  storage_.at_sim();
  storage_.sm[3] = cmgr_body("+1234567890", "Hello");
  reception().CMGR_read_message(3);
  EXPECT_EQ(modem_->count("AT+CMGR=3"), 1);
  EXPECT_EQ(modem_->count("AT+CMGD=3"), 1);
  EXPECT_EQ(root_.count("System Error when parsing CMGR message!"), 0u);
  EXPECT_EQ(root_.count("Report kept to be sent again (1 kept): [" + kHelloDatagram + "]"), 1u);
  EXPECT_EQ(sink().take(), std::vector<std::string>{});  // the server is back: sent with the next report
  // Asking for pending jobs is what flushes the kept report; the request itself goes out first,
  // then the report unchanged.
  EXPECT_EQ(p().server.request_pending_jobs(), 0);
  EXPECT_EQ(sink().take(), (std::vector<std::string>{"P_JB", kHelloDatagram}));
}

TEST_F(StoredReading, IndexOutsideOneTo99QueuedButNeverRead) {
  start(&storage_);
  // The slot really holds a message, so an attempted read would succeed and show up as a report.
  // The index is accepted into the queue and dropped only when its turn to be read comes.
  storage_.sm[150] = cmgr_body("555", "Hello");
  modem_->inject("\r\n+CMTI: \"SM\",150\r\n");
  reception().receive_new_sms();
  EXPECT_EQ(root_.count("Added Index: 150. CMTI queue:[150,]"), 1u);
  EXPECT_TRUE(modem_->commands_starting("AT+CMGR").empty());
  EXPECT_STREQ(p().reception.cmti_queue, "");
  EXPECT_TRUE(sink().take().empty());
}

// No modem is started, as this step only adds to the queue. Entries are bare numbers without the
// storage name, so slot 3 of "ME" and slot 3 of "SM" are the same entry.
TEST_F(StoredReading, AnnouncedIndexesAboveZeroAreQueued) {
  for (const char* line : {"+CMTI: \"SM\",0", "+CMTI: \"SM\",3", "+CMTI: \"SM\"", "+CMTI: \"ME\",3"}) {
    reception().CMGR_read_all_CMTI(line);
  }
  EXPECT_STREQ(p().reception.cmti_queue, "3,");  // the second "3" is merged into the first
}

// Announcements of a slot already queued are merged: twenty of them cost one
// read, not one read and four failed tries of the emptied slot each.
TEST_F(StoredReading, RepeatedAnnouncementsOfASlotAreReadOnce) {
  start(&storage_);
  storage_.sm[3] = cmgr_body("+1234567890", "Hello");
  std::string announcements;
  // All twenty arrive as one burst, so a single receive_new_sms() call has to merge them while it
  // is still taking them in, before it reads the slot.
  for (int i = 0; i < 20; ++i) announcements += "\r\n+CMTI: \"SM\",3\r\n";
  modem_->inject(announcements);
  reception().receive_new_sms();
  EXPECT_EQ(sink().take(), std::vector<std::string>{kHelloDatagram});
  EXPECT_EQ(modem_->count("AT+CMGR=3"), 1);
  EXPECT_EQ(modem_->count("AT+CMGD=3"), 1);
  EXPECT_EQ(root_.count("Error reading response to AT+CMGR=3:["), 0u);
  EXPECT_EQ(root_.count("Giving up on message=3"), 0u);
}

// Announcements of a slot already queued are merged: each slot is read once.
// Unmerged, every extra read of a slot already deleted fails four times.
TEST_F(StoredReading, RepeatedAnnouncementsOfASlotReadItOnce) {
  struct Case {
    const char* name;
    std::vector<int> announced;
    const char* queued;
  } cases[] = {{"twice", {3, 3}, "3,"},
               {"twenty times", std::vector<int>(20, 3), "3,"},
               {"two slots interleaved", {3, 5, 3, 5, 5, 3}, "3,5,"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new modem for each case restarts its command counts from zero. The log is not restarted,
    // which is why the merged announcements are counted as a difference.
    modem_.reset();
    start(&storage_);
    // Refilled in each pass, since the pass before it deleted what it read.
    storage_.sm[3] = cmgr_body("+1234567890", "Hello");
    storage_.sm[5] = cmgr_body("+1234567890", "Hello");
    const size_t merged_before = root_.count("announcement merged");
    for (int index : c.announced) reception().CMGR_read_all_CMTI(("+CMTI: \"SM\"," + std::to_string(index)).c_str());
    EXPECT_STREQ(p().reception.cmti_queue, c.queued);
    reception().CMTI_process_queue();
    EXPECT_EQ(modem_->count("AT+CMGR=3"), 1);
    EXPECT_EQ(modem_->count("AT+CMGD=3"), 1);
    // Each queued entry here is one digit and a comma, so half the length is the number of
    // entries: "3,5," gives 2, and six announcements leave 4 merged. An index of two digits would
    // break this sum.
    EXPECT_EQ(root_.count("announcement merged") - merged_before, c.announced.size() - std::strlen(c.queued) / 2);
    sink().take();
  }
  EXPECT_EQ(root_.count("Failed 3 times. Giving up"), 0u);
}

// A slot announced again while the queue is being read, before its turn, is
// merged with the entry about to be read.
TEST_F(StoredReading, AnnouncementOfASlotAwaitingItsReadIsMerged) {
  start(&storage_);
  storage_.sm[3] = cmgr_body("+1234567890", "Hello");
  storage_.sm[5] = cmgr_body("+1234567890", "Hello");
  // The answer to the read of slot 3 carries another announcement of slot 5.
  storage_.scripted["AT+CMGR=3"] = {"\r\n+CMTI: \"SM\",5\r\n" + answer(storage_.sm[3])};
  reception().CMGR_read_all_CMTI("+CMTI: \"SM\",3");
  reception().CMGR_read_all_CMTI("+CMTI: \"SM\",5");
  // Slot 5 is still in the queue while slot 3 is read, so the announcement inside that answer
  // finds it there. Were entries taken out before their turn, slot 5 would be queued anew and read
  // a second time after its deletion.
  reception().CMTI_process_queue();
  EXPECT_EQ(modem_->count("AT+CMGR=5"), 1);
  EXPECT_EQ(root_.count("Index 5 already queued, announcement merged"), 1u);
  EXPECT_STREQ(p().reception.cmti_queue, "");
}

TEST_F(StoredReading, LostHeaderValuesReinitialiseThenRead) {
  start(&storage_);
  storage_.at_sim();
  storage_.scripted["AT+CMGR=4"] = {
      answer("+CMGR: \"REC UNREAD\",\"+1234567890\",,\"26/03/05,12:34:56+04\"\r\nHello")};
  storage_.sm[4] = cmgr_body("+1234567890", "Hello");
  // The first answer lacks the values after the stamp, which is taken as a modem that lost its
  // settings. The process initialises it again and repeats the read, and this time the storage
  // answers with the full header.
  reception().CMGR_read_message(4);
  EXPECT_EQ(root_.count("Parse Error, modem is set to AT+CSDH=0!"), 1u);
  EXPECT_EQ(root_.count("Parse Error. Modem must have reset."), 1u);
  const int first = position("AT+CMGR=4");
  const int init = position("ATE0");
  // The search starts one past the first read; from the beginning it would find that same read
  // again.
  const int second = position("AT+CMGR=4", static_cast<size_t>(first) + 1);
  ASSERT_GE(first, 0);
  EXPECT_GT(init, first);
  EXPECT_GT(second, init);
  EXPECT_GT(position("AT+CSDH=1"), init);
  // Nothing is sent between the good read and the deletion, so the message is read only once after
  // the initialisation.
  EXPECT_EQ(position("AT+CMGD=4"), second + 1);
  EXPECT_EQ(sink().take(), std::vector<std::string>{kHelloDatagram});
}

TEST_F(StoredReading, StoredMmsDeletedUnreported) {
  start(&storage_);
  storage_.at_sim();
  storage_.sm[5] = cmgr_body("555", "Hello", 64, 245);
  // An MMS is a recognised result rather than a parse error, so it is removed after one read,
  // without retries.
  reception().CMGR_read_message(5);
  EXPECT_EQ(modem_->commands(), (std::vector<std::string>{"AT+CMGR=5", "AT+CMGD=5"}));
  EXPECT_EQ(root_.count("Stored MMS message found, ignoring..."), 1u);
  EXPECT_TRUE(sink().take().empty());
}

TEST_F(StoredReading, UnparsableDeletedAfterFourTries) {
  start(&storage_);
  storage_.at_sim();
  const std::string junk = "\r\n+CMGR: junk\r\n\r\nOK\r\n";
  // One first try and three retries use up exactly these four answers. A fifth read would reach
  // the empty slot and get a "+CMS ERROR" instead.
  storage_.scripted["AT+CMGR=7"] = {junk, junk, junk, junk};
  reception().CMGR_read_message(7);
  EXPECT_EQ(modem_->count("AT+CMGR=7"), 4);
  EXPECT_EQ(modem_->count("AT+CMGD=7"), 1);
  EXPECT_EQ(root_.count("Parse Error when parsing CMGR message!"), 4u);
  EXPECT_EQ(root_.count("Error parsing Message, Index: 7, Deleting message:["), 1u);
  // Giving up on a message does not count it as received, although it is deleted.
  EXPECT_EQ(p().modem.stats.received_count, 0);
}

TEST_F(StoredReading, TwoAnswersInOneAskedAgain) {
  start(&storage_);
  storage_.at_sim();
  storage_.sm[8] = cmgr_body("+1234567890", "Hello");
  const std::string doubled = "\r\n" + storage_.sm[8] + "\r\n" + storage_.sm[8] + "\r\n\r\nOK\r\n";
  storage_.scripted["AT+CMGR=8"] = {doubled};
  reception().CMGR_read_message(8);
  // The doubled answer is discarded whole: neither of its copies is reported, and nothing is
  // deleted until the second read gives a single message.
  EXPECT_EQ(modem_->commands(), (std::vector<std::string>{"AT+CMGR=8", "AT+CMGR=8", "AT+CMGD=8"}));
  EXPECT_EQ(sink().take(), std::vector<std::string>{kHelloDatagram});

  // Four doubled answers: the message stays in storage, without the line of
  // a read that failed.
  storage_.scripted["AT+CMGR=9"] = {doubled, doubled, doubled, doubled};
  reception().CMGR_read_message(9);
  EXPECT_EQ(modem_->count("AT+CMGR=9"), 4);
  // Unlike an unparsable message, which is deleted after its fourth try, this one is kept, as each
  // copy was readable and only the answer as a whole was ambiguous.
  EXPECT_EQ(modem_->count("AT+CMGD=9"), 0);
  EXPECT_EQ(root_.count("Failed 3 times. Giving up on message=9"), 0u);
  EXPECT_TRUE(sink().take().empty());
}

// A message's text is data: a listed text "OK" (or one holding "+CMGL:")
// neither ends the listing nor adds to it.
TEST_F(StoredReading, ListingWhoseTextsAreResultCodesIsReadWhole) {
  start(&storage_);
  storage_.at_sim();
  storage_.sm[1] = cmgr_body("111", "first");
  storage_.sm[2] = cmgr_body("222", "OK");
  // Slot 9 does not exist, so if the listing took this text for an entry, an extra "AT+CMGR=9"
  // would appear in the commands compared below.
  storage_.sm[3] = cmgr_body("333", "+CMGL: 9,\"REC UNREAD\"\r\nERROR");
  reception().CMGL_read_all_stored_messages();
  EXPECT_EQ(modem_->commands(),
            (std::vector<std::string>{"AT+CMGL=\"ALL\"", "AT+CMGR=1", "AT+CMGD=1", "AT+CMGR=2", "AT+CMGD=2",
                                      "AT+CMGR=3", "AT+CMGD=3"}));
  EXPECT_EQ(sink().take(), (std::vector<std::string>{
                               "SMSG0^|^111^|^26/03/05^|^12:34:56^|^first^|^0^|^",
                               "SMSG0^|^222^|^26/03/05^|^12:34:56^|^OK^|^0^|^",
                               "SMSG0^|^333^|^26/03/05^|^12:34:56^|^+CMGL: 9,\"REC UNREAD\"\r\nERROR^|^0^|^"}));
  EXPECT_EQ(storage_.stored(), 0u);
}

TEST_F(StoredReading, PduStoredMessage) {
  start(&storage_);
  storage_.at_sim();
  p().modem.modem_pdu_mode = 1;
  // The header in PDU mode gives a length in octets, and the hex line holds "00" followed by those
  // 27 octets.
  storage_.scripted["AT+CMGR=9"] = {"\r\n+CMGR: 0,,27\r\n00" + kTpdu + "\r\n\r\nOK\r\n"};
  reception().CMGR_read_message(9);
  EXPECT_EQ(sink().take(), std::vector<std::string>{
                               "SMSG0^|^1234567890^|^26/03/05^|^12:34:56^|^hellohello^|^0^|^"});
  EXPECT_EQ(modem_->count("AT+CMGD=9"), 1);
  EXPECT_EQ(p().modem.stats.received_count, 1);  // counted once, by the decoder
  // The data is the same as above but the header claims 12 octets, so the mismatch alone must
  // reject it. The next call has the right length and no message after the "00".
  EXPECT_EQ(reception().PDU_CMGR_parse_message({"+CMGR: 0,,12", true, "00" + kTpdu}), -1);
  EXPECT_EQ(reception().PDU_CMGR_parse_message({"+CMGR: 0,,27", true, "00"}), -1);
  EXPECT_EQ(root_.count("Error parsing PDU +CMGR message!"), 2u);
}

TEST_F(StoredReading, TextConvertedByTheMessagesOwnEncoding) {
  // As for "+CMT:" deliveries: 7-bit text is converted to Latin-1 whatever the
  // configured encoding, and 8-bit data is never run through the 7-bit table.
  root_.write("/var/config/api.conf", "sevenbit-charset=3gpp\n");
  sink();
  struct Case {
    int configured_encoding;
    int data_coding;
    std::string data;
    std::string text;
  };
  // The first and third rows differ only in the configured encoding and expect the same text. When
  // adding rows, note that a hex escape runs on over following hex digits: "\xC4x" works because x
  // is not one, but "\xC4a" would be read as a single escape.
  const Case cases[] = {
      {1, 0, "[x", "\xC4x"},       // GSM code 0x5B is A with diaeresis
      {0, 4, "\xE9t\xE9", "\xE9t\xE9"},  // 8-bit data stays as it is
      {0, 0, "[x", "\xC4x"},
  };
  for (const Case& c : cases) {
    p().modem.configured_encoding = c.configured_encoding;
    char sender[reception::kCmgrSenderBuffer];
    at::AtStream s = cmgr_stream();
    s.feed(answer(cmgr_body("555", c.data, 4, c.data_coding)));
    // Must stay ahead of the parse, which dereferences the record.
    ASSERT_NE(s.answer().first("+CMGR:"), nullptr);
    ASSERT_EQ(reception().CMGR_parse_message(*s.answer().first("+CMGR:"), sender), 0);
    EXPECT_STREQ(sender, "555");
    EXPECT_EQ(sink().take(), std::vector<std::string>{"SMSG0^|^555^|^26/03/05^|^12:34:56^|^" +
                                                      c.text + "^|^" +
                                                      std::to_string(c.data_coding == 4) + "^|^"})
        << c.data;
  }
}

TEST_F(StoredReading, StoreLocationMovedToSim) {
  struct Case {
    const char* name;
    std::string cpms;
    int result;
    std::vector<std::string> commands;
    int location_after;
  };
  const std::string sm = "AT+CPMS=\"SM\"", me = "AT+CPMS=\"ME\"", ask = "AT+CPMS?";
  // A first storage of "ME" in the answer makes the process move all three to the SIM and save
  // that with "AT&W", result 1. With the SIM already there it changes nothing, result 0. Both then
  // go back to the storage read before. When four queries fail the result is -1 and the process
  // stays on the SIM, so the location ends as 0.
  const Case cases[] = {
      {"me_present", "\r\n+CPMS: \"ME\",1,99,\"SM\",0,20,\"SM\",0,20\r\n\r\nOK\r\n", 1,
       {sm, ask, "AT+CPMS=\"SM\",\"SM\",\"SM\"", "AT&W", me}, 1},
      {"sim_only", "\r\n+CPMS: \"SM\",0,20,\"SM\",0,20,\"SM\",0,20\r\n\r\nOK\r\n", 0,
       {sm, ask, me}, 1},
      {"error", "\r\nERROR\r\n", -1, {sm, ask, ask, ask, ask}, 0},
  };
  for (const Case& c : cases) {
    Storage storage;
    storage.cpms_answer = c.cpms;
    start(&storage);
    p().modem.reading_location = 1;
    EXPECT_EQ(p().modem.check_store_location(), c.result) << c.name;
    EXPECT_EQ(modem_->commands(), c.commands) << c.name;
    EXPECT_EQ(p().modem.reading_location, c.location_after) << c.name;
    // The modem's callback points to this pass's storage, so the modem has to go first.
    modem_.reset();
  }
}

TEST_F(StoredReading, SetReadingLocation) {
  Storage refusing;
  // Four refusals cover the first try and its repeats. A fifth "AT+CPMS=\"ME\"" would be answered
  // by the storage with "OK" and the change would succeed.
  refusing.scripted["AT+CPMS=\"ME\""] = {"\r\nERROR\r\n", "\r\nERROR\r\n", "\r\nERROR\r\n",
                                          "\r\nERROR\r\n"};
  start(&refusing);
  p().modem.reading_location = 1;
  EXPECT_EQ(p().modem.set_reading_location(0), 0);
  EXPECT_EQ(p().modem.reading_location, 0);
  EXPECT_EQ(p().modem.set_reading_location(2), -1);
  EXPECT_EQ(p().modem.set_reading_location(1), -1);
  // Neither the location that does not exist nor the refused one is recorded, so the process goes
  // on believing in the storage the modem really has selected.
  EXPECT_EQ(p().modem.reading_location, 0);
  EXPECT_EQ(root_.count("Error changing read location."), 2u);
  modem_.reset();
}

TEST_F(StoredReading, ListingReadsReportsDeletesInOrder) {
  start(&storage_);
  storage_.at_sim();
  storage_.sm[1] = cmgr_body("111", "one");
  storage_.sm[2] = cmgr_body("222", "two");
  reception().CMGL_read_all_stored_messages();
  // The listing supplies only the indexes. It is read to its end first, then each message is
  // fetched again with its own read and deleted before the next one is touched.
  EXPECT_EQ(modem_->commands(),
            (std::vector<std::string>{"AT+CMGL=\"ALL\"", "AT+CMGR=1", "AT+CMGD=1",
                                      "AT+CMGR=2", "AT+CMGD=2"}));
  EXPECT_EQ(sink().take(), (std::vector<std::string>{
                               "SMSG0^|^111^|^26/03/05^|^12:34:56^|^one^|^0^|^",
                               "SMSG0^|^222^|^26/03/05^|^12:34:56^|^two^|^0^|^"}));
  EXPECT_EQ(root_.count(": CMGL_read_all_stored_messages: tty[/dev/ttyS0]: Found end of +CMGL response."),
            1u);
  EXPECT_EQ(root_.count("Found CMGL index:[2], tty: [/dev/ttyS0]"), 1u);
  EXPECT_EQ(root_.count("Finished processing +CMGL response"), 1u);
}

// A received message that was read (by an earlier listing or read) but never
// reported and deleted, as when the process was killed in between, is found
// too; one stored to be sent is not a received message and stays.
TEST_F(StoredReading, ListingTakesReadMessagesButNotStoredOutgoingOnes) {
  start(&storage_);
  storage_.at_sim();
  std::string read = cmgr_body("111", "seen");
  // Offset 8 is just past "+CMGR: \"" and 10 is the length of "REC UNREAD", so the quotes around
  // the status stay in place.
  read.replace(8, 10, "REC READ");
  std::string outgoing = cmgr_body("333", "draft");
  outgoing.replace(8, 10, "STO UNSENT");
  storage_.sm[1] = read;
  storage_.sm[2] = cmgr_body("222", "new");
  storage_.sm[3] = outgoing;
  reception().CMGL_read_all_stored_messages();
  // The modem lists all three slots, so leaving out slot 3 is the choice of the process, made from
  // the status in the listing line.
  EXPECT_EQ(modem_->commands(), (std::vector<std::string>{"AT+CMGL=\"ALL\"", "AT+CMGR=1", "AT+CMGD=1",
                                                          "AT+CMGR=2", "AT+CMGD=2"}));
  EXPECT_EQ(sink().take(), (std::vector<std::string>{
                               "SMSG0^|^111^|^26/03/05^|^12:34:56^|^seen^|^0^|^",
                               "SMSG0^|^222^|^26/03/05^|^12:34:56^|^new^|^0^|^"}));
  EXPECT_EQ(storage_.stored(), 1u);
}

TEST_F(StoredReading, SweepOfSimThenModemMemory) {
  start(&storage_);
  storage_.at_sim();
  storage_.sm[1] = cmgr_body("111", "on sim");
  storage_.me[5] = cmgr_body("555", "in memory");
  reception().process_rec_unread();
  const std::string sm = "AT+CPMS=\"SM\"", me = "AT+CPMS=\"ME\"", list = "AT+CMGL=\"ALL\"";
  // The SIM is selected even though both sides are already on it, and again at the end, so later
  // announced messages are read from the SIM and not from the modem's memory.
  EXPECT_EQ(modem_->commands(),
            (std::vector<std::string>{sm, list, "AT+CMGR=1", "AT+CMGD=1", me, list, "AT+CMGR=5",
                                      "AT+CMGD=5", sm}));
  EXPECT_EQ(sink().take(), (std::vector<std::string>{
                               "SMSG0^|^111^|^26/03/05^|^12:34:56^|^on sim^|^0^|^",
                               "SMSG0^|^555^|^26/03/05^|^12:34:56^|^in memory^|^0^|^"}));
  EXPECT_EQ(storage_.stored(), 0u);
  EXPECT_EQ(p().modem.reading_location, 0);
  EXPECT_EQ(root_.count("Process all messages stored on SIM."), 1u);
  EXPECT_EQ(root_.count("Process all messages stored on Flash."), 1u);
}

TEST_F(StoredReading, AnnouncementInsideListingQueuedAfterIt) {
  start(&storage_);
  storage_.at_sim();
  p().modem.modem_pdu_mode = 1;
  storage_.scripted["AT+CMGL=4"] = {"\r\n+CMTI: \"SM\",6\r\n\r\nOK\r\n"};
  reception().CMGL_read_all_stored_messages();
  // The announced slot is not read from within the listing. It stays in the queue for a later
  // pass, and an answer with only an announcement still counts as having no listed messages.
  EXPECT_EQ(modem_->commands(), std::vector<std::string>{"AT+CMGL=4"});
  EXPECT_EQ(root_.count("Found end of response, no +CMGL messages found."), 1u);
  EXPECT_EQ(root_.count("No +CMGL: response found"), 1u);
  EXPECT_STREQ(p().reception.cmti_queue, "6,");
}

TEST_F(StoredReading, SilentModemListingTimesOut) {
  storage_.scripted["AT+CMGL=\"ALL\""] = {""};
  start(&storage_);
  clock_.real_poll_ms = 50;
  storage_.at_sim();
  // The listing is given up after one error line, and without indexes no message is read.
  reception().CMGL_read_all_stored_messages();
  EXPECT_EQ(root_.count("Error reading from modem"), 1u);
  EXPECT_TRUE(modem_->commands_starting("AT+CMGR").empty());
}

}  // namespace
