// The modem's output as lines: the line buffer that lives across reads, the one
// table of final result codes, the data that a line announces, and the routing
// of every line to the answer being collected or to the handler registered for
// its prefix. Pure: bytes in, answers and handler calls out; no I/O, no clock.
//
// Rules:
//  - A line ends at "\n"; carriage returns before it are dropped. Bytes after
//    the last "\n" wait for the next read, so a line cut between two reads is
//    one line. Empty lines are skipped.
//  - A final result is a whole line of the table (exactly "OK" or "ERROR", or
//    a line beginning "+CMS ERROR:" or "+CME ERROR:"), never a piece of one.
//  - A line beginning with a registered prefix ("+CMT:", "+CMTI:", "+WIND:")
//    goes to its handler wherever it turns up, even inside another answer.
//  - A line may announce data (a received message's text): its body rule says
//    how many characters follow. They are taken as they are, together with
//    the rest of the line they end in, and never read as lines themselves.
//  - While an answer is awaited, the other lines are its info lines; an echo
//    of the command is dropped; a "> " prompt (which has no line end) ends an
//    answer that waits for one.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace at {

// ---- the final result table ----------------------------------------------

enum class Final { none, ok, error, cms_error, cme_error };
Final final_result(std::string_view line);
// The number of a "+CMS ERROR: n" or "+CME ERROR: n" line; -1 for others.
int error_code(std::string_view line);

// ---- data announced by a line ------------------------------------------------

// Nothing follows, or `count` characters (whatever they are) and then the rest
// of the line they end in; count 0 takes exactly the next line.
struct Body {
  bool follows = false;
  std::size_t count = 0;
  static Body none() { return {}; }
  static Body line() { return {true, 0}; }
  static Body chars(std::size_t n) { return {true, n}; }
};
using BodyRule = std::function<Body(std::string_view header)>;

// One line of output and the data it announced.
struct Record {
  std::string line;
  bool has_body = false;
  std::string body;
  bool complete = true;  // false: given up before all the data had come
};

// The answer to one command.
struct Answer {
  std::string command;  // as written, line ends dropped
  std::string expect;   // prefix of the info line waited for ("": none)
  std::vector<Record> records;
  Final final = Final::none;
  std::string final_line;
  bool prompt = false;

  const Record* first(std::string_view prefix) const;  // first record starting with prefix
  bool has(std::string_view prefix) const { return first(prefix) != nullptr; }
  // Info lines, their data and the final result, each ended by "\r\n".
  std::string text() const;
};

// What the answer to a command looks like.
struct AnswerSpec {
  std::string expect;  // an "OK" before a line with this prefix is an earlier command's
  std::string data;    // lines with this prefix announce data...
  BodyRule body;       // ...as this says
  bool prompt = false; // the answer is a "> " prompt (or a final result)
};

// ---- the stream ----------------------------------------------------------------

class AtStream {
 public:
  using Handler = std::function<void(const Record&)>;

  // Lines beginning with prefix go to handler (with the data body announces).
  void on_unsolicited(std::string prefix, BodyRule body, Handler handler);

  // The command was written: lines from now on answer it. A "> " left over
  // from an earlier prompt is dropped.
  void begin(std::string_view command, AnswerSpec shape = {});
  // No answer is awaited any more; data still missing from an answer's line is
  // given up (an unsolicited line's data is still waited for).
  void finish();
  bool awaiting() const { return awaiting_; }
  bool done() const { return done_; }  // the final result (or the prompt) has come
  const Answer& answer() const { return answer_; }

  // Bytes as read from the modem, cut anywhere.
  void feed(std::string_view bytes);

  // Data announced by an unsolicited line that has not all arrived.
  bool body_pending() const { return pending_.active && pending_.to_handler; }
  // Gives that data up: the handler gets what came, marked incomplete.
  void abandon_body();

  // The lines that were neither part of an answer nor for a handler, since the
  // last call (late answers, stray output; the latest 64).
  std::vector<std::string> take_loose();

  // Bytes of a line still without its end.
  const std::string& partial() const { return buffer_; }

 private:
  struct Route {
    std::string prefix;
    BodyRule body;
    Handler handler;
  };
  struct Pending {
    bool active = false;
    bool to_handler = false;
    Record record;
    std::size_t count = 0;
    std::size_t route = 0;  // the handler, when to_handler
  };

  bool take_body();
  void take_prompt();
  void route(std::string line);
  void deliver(Pending* p);
  void give_up(Pending* p);
  bool answer_line(const std::string& line);
  static bool starts_with(std::string_view text, std::string_view prefix);

  std::vector<Route> routes_;
  std::string buffer_;
  Pending pending_;
  bool awaiting_ = false;
  bool done_ = false;
  AnswerSpec shape_;
  Answer answer_;
  std::vector<std::string> loose_;
};

}  // namespace at
