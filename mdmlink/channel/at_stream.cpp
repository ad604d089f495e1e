// The line buffer, the final result table and the routing of modem output.
#include "mdmlink/channel/at_stream.h"

#include <cstdlib>
#include <utility>

namespace at {

namespace {

constexpr std::string_view kCmsError = "+CMS ERROR:";
constexpr std::string_view kCmeError = "+CME ERROR:";
constexpr std::size_t kLooseKept = 64;  // the latest loose lines are kept

std::string_view without_line_end(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

}  // namespace

Final final_result(std::string_view line) {
  if (line == "OK") return Final::ok;
  if (line == "ERROR") return Final::error;
  if (line.substr(0, kCmsError.size()) == kCmsError) return Final::cms_error;
  if (line.substr(0, kCmeError.size()) == kCmeError) return Final::cme_error;
  return Final::none;
}

int error_code(std::string_view line) {
  const Final f = final_result(line);
  if (f != Final::cms_error && f != Final::cme_error) return -1;
  const std::string digits(line.substr(kCmsError.size()));
  char* end = nullptr;
  const long code = std::strtol(digits.c_str(), &end, 10);
  return end == digits.c_str() ? -1 : static_cast<int>(code);
}

const Record* Answer::first(std::string_view prefix) const {
  for (const Record& r : records) {
    if (r.line.compare(0, prefix.size(), prefix) == 0) return &r;
  }
  return nullptr;
}

std::string Answer::text() const {
  std::string out;
  for (const Record& r : records) {
    out += r.line + "\r\n";
    if (r.has_body) out += r.body + "\r\n";
  }
  if (final != Final::none) out += final_line + "\r\n";
  return out;
}

bool AtStream::starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

void AtStream::on_unsolicited(std::string prefix, BodyRule body, Handler handler) {
  routes_.push_back({std::move(prefix), std::move(body), std::move(handler)});
}

void AtStream::begin(std::string_view command, AnswerSpec shape) {
  if (pending_.active && !pending_.to_handler) pending_ = Pending{};
  if (!buffer_.empty() && buffer_[0] == '>') buffer_.clear();  // an earlier prompt
  awaiting_ = true;
  done_ = false;
  shape_ = std::move(shape);
  answer_ = Answer{};
  answer_.command.assign(without_line_end(command));
  answer_.expect = shape_.expect;
}

void AtStream::finish() {
  if (pending_.active && !pending_.to_handler) give_up(&pending_);
  awaiting_ = false;
}

void AtStream::feed(std::string_view bytes) {
  buffer_.append(bytes.data(), bytes.size());
  for (;;) {
    if (pending_.active) {
      if (!take_body()) break;
      continue;
    }
    const std::size_t end = buffer_.find('\n');
    if (end == std::string::npos) break;
    std::string line(without_line_end(std::string_view(buffer_).substr(0, end)));
    buffer_.erase(0, end + 1);
    route(std::move(line));
  }
  take_prompt();
}

// The announced data, once its characters and the end of their line are in.
bool AtStream::take_body() {
  if (buffer_.size() < pending_.count) return false;
  const std::size_t end = buffer_.find('\n', pending_.count);
  if (end == std::string::npos) return false;
  // The line end after the data is not part of it (nor a carriage return
  // right before it, which a count one too long would take).
  pending_.record.body = without_line_end(std::string_view(buffer_).substr(0, end));
  buffer_.erase(0, end + 1);
  deliver(&pending_);
  return true;
}

void AtStream::abandon_body() {
  if (body_pending()) give_up(&pending_);
}

// What came of the data is delivered, marked incomplete.
void AtStream::give_up(Pending* p) {
  p->record.body = buffer_;
  buffer_.clear();
  p->record.complete = false;
  deliver(p);
}

void AtStream::deliver(Pending* p) {
  Pending taken = std::move(*p);
  *p = Pending{};
  if (taken.to_handler) {
    routes_[taken.route].handler(taken.record);
  } else if (awaiting_) {
    answer_.records.push_back(std::move(taken.record));
  }
}

// The prompt comes without a line end: the bytes waiting begin with ">".
void AtStream::take_prompt() {
  if (!awaiting_ || done_ || !shape_.prompt || pending_.active) return;
  if (buffer_.empty() || buffer_[0] != '>') return;
  buffer_.clear();
  answer_.prompt = true;
  done_ = true;
}

void AtStream::route(std::string line) {
  if (line.empty()) return;
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    if (!starts_with(line, routes_[i].prefix)) continue;
    Record r;
    r.line = std::move(line);
    const Body body = routes_[i].body ? routes_[i].body(r.line) : Body::none();
    if (!body.follows) {
      routes_[i].handler(r);
      return;
    }
    r.has_body = true;
    pending_ = Pending{true, true, std::move(r), body.count, i};
    return;
  }
  if (awaiting_ && !done_ && answer_line(line)) return;
  if (loose_.size() >= kLooseKept) loose_.erase(loose_.begin());
  loose_.push_back(std::move(line));
}

// A line of the awaited answer; false when it is none of the answer's.
bool AtStream::answer_line(const std::string& line) {
  if (line == answer_.command) return true;  // the modem's echo
  if (shape_.prompt && line[0] == '>') {
    answer_.prompt = true;
    done_ = true;
    return true;
  }
  const Final f = final_result(line);
  if (f != Final::none) {
    // An "OK" before the expected line ends an earlier command, not this one.
    if (f == Final::ok && !shape_.expect.empty() && !answer_.has(shape_.expect)) return false;
    answer_.final = f;
    answer_.final_line = line;
    done_ = true;
    return true;
  }
  Record r;
  r.line = line;
  const Body body = !shape_.data.empty() && starts_with(line, shape_.data) && shape_.body ? shape_.body(line)
                                                                                      : Body::none();
  if (body.follows) {
    r.has_body = true;
    pending_ = Pending{true, false, std::move(r), body.count, 0};
    return true;
  }
  answer_.records.push_back(std::move(r));
  return true;
}

std::vector<std::string> AtStream::take_loose() {
  std::vector<std::string> out;
  out.swap(loose_);
  return out;
}

}  // namespace at
