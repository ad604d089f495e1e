/*
 * Turns the text of two event logs into lists of received and sent messages. read_events walks the
 * lines, keeps those whose event starts with a given prefix and hands the remainder to a parser:
 * unescape and parse_smsg for received messages, hex decoding and parse_outbox_file for sent ones.
 * A line that fails a step is skipped, so one damaged record does not hide the others.
 */
#include "tools/web/mailbox.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "tools/web/charset.h"

namespace web {
namespace {

constexpr const char* kSep = "^|^";

// "<time> <pid> <event>": the time and the event; false for other lines.
bool split_event(const std::string& line, double* time, std::string* event) {
  size_t a = line.find(' ');
  // With no first space b becomes npos as well, so the single test below covers either space
  // missing.
  size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
  if (b == std::string::npos) return false;
  *time = std::strtod(line.c_str(), nullptr);
  *event = line.substr(b + 1);
  return true;
}

bool read_u32(const std::string& bytes, size_t* pos, uint32_t* value) {
  if (*pos + 4 > bytes.size()) return false;
  std::memcpy(value, bytes.data() + *pos, 4);
  *pos += 4;
  return true;
}

bool read_counted(const std::string& bytes, size_t* pos, std::string* text) {
  uint32_t n;
  // read_u32 leaves pos within bytes, so the subtraction cannot wrap; adding a huge n to pos
  // instead could overflow where size_t has 32 bits.
  if (!read_u32(bytes, pos, &n) || n > bytes.size() - *pos) return false;
  *text = bytes.substr(*pos, n);
  *pos += n;
  return true;
}

template <typename Item, typename Parse>
std::vector<Item> read_events(const std::string& content, const char* prefix, Parse parse) {
  std::vector<Item> items;
  std::istringstream in(content);
  std::string line, event;
  const size_t plen = std::strlen(prefix);
  while (std::getline(in, line)) {
    Item item;
    if (!split_event(line, &item.logged, &event) || event.compare(0, plen, prefix) != 0) continue;
    // split_event has already set logged, so parse must fill only the other members.
    if (parse(event.substr(plen), &item)) items.push_back(item);
  }
  return items;
}

}  // namespace

std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash that ends the text has nothing to escape and is kept.
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    char c = text[++i];
    // "\x41" becomes "A". Any other escaped character stands for itself, which covers the doubled
    // backslash; an x without two hex digits after it yields a plain "x".
    std::string byte;
    if (c == 'r') out.push_back('\r');
    else if (c == 'n') out.push_back('\n');
    else if (c == 'x' && i + 2 < text.size() && from_hex(text.substr(i + 1, 2), &byte)) out += byte, i += 2;
    else out.push_back(c);
  }
  return out;
}

bool parse_smsg(const std::string& d, Received* out) {
  std::vector<size_t> seps;
  for (size_t p = d.find(kSep); p != std::string::npos; p = d.find(kSep, p + 3)) seps.push_back(p);
  // Header, sender, date and time come first, the coding last: the text is
  // everything between, separators it holds included.
  if (d.compare(0, 4, "SMSG") != 0 || seps.size() < 6 || seps.back() + 3 != d.size()) return false;
  auto between = [&](size_t from, size_t to) { return d.substr(from + 3, to - from - 3); };
  out->modem = d.substr(4, seps[0] - 4);
  out->sender = between(seps[0], seps[1]);
  out->date = between(seps[1], seps[2]);
  out->time = between(seps[2], seps[3]);
  // A plain message has six separators. With the text "a^|^b" there are seven, last is 6, and the
  // text runs from seps[3] to seps[5], inner separator included.
  const size_t last = seps.size() - 1;
  out->text = between(seps[3], seps[last - 1]);
  std::string coding = between(seps[last - 1], seps[last]);
  out->coding = coding.empty() ? 0 : coding[0] - '0';
  return true;
}

// The layout is counted recipients, three 32-bit integers, counted text and counted user, where
// counted means a 32-bit length before the bytes. Bytes after the user are ignored.
bool parse_outbox_file(const std::string& bytes, Sent* out) {
  size_t pos = 0;
  uint32_t outcome, encoding, job;
  if (!read_counted(bytes, &pos, &out->recipients) || !read_u32(bytes, &pos, &outcome) ||
      !read_u32(bytes, &pos, &encoding) || !read_u32(bytes, &pos, &job) || !read_counted(bytes, &pos, &out->text) ||
      !read_counted(bytes, &pos, &out->user))
    return false;
  out->outcome = static_cast<int32_t>(outcome);
  out->encoding = static_cast<int32_t>(encoding);
  out->job_id = job;
  return true;
}

std::vector<Received> parse_inbox_record(const std::string& content) {
  return read_events<Received>(content, "message ",
                               [](const std::string& rest, Received* r) { return parse_smsg(unescape(rest), r); });
}

std::vector<Sent> parse_outbox_record(const std::string& content) {
  return read_events<Sent>(content, "add ", [](const std::string& rest, Sent* s) {
    // Hex holds no spaces, so the last " content=" is the real mark even if the path contains one;
    // 9 is its length.
    size_t at = rest.rfind(" content=");
    std::string bytes;
    return at != std::string::npos && from_hex(rest.substr(at + 9), &bytes) && parse_outbox_file(bytes, s);
  });
}

}  // namespace web
