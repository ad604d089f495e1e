#include "tools/smsctl/records.h"

#include <cstdio>
#include <cstring>

#include "common/platform.h"
#include "tools/common/escape.h"
#include "tools/smsctl/text.h"

namespace smsctl {
namespace {

// "<time> <pid> <event>": the time and the event.
bool split_record_line(const std::string& line, std::string* time, std::string* event) {
  // In "10 7 add x" the blanks are at 2 and 4, which gives the time "10" and the event "add x";
  // later blanks stay in the event.
  size_t a = line.find(' ');
  size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
  if (b == std::string::npos) return false;
  *time = line.substr(0, a);
  *event = line.substr(b + 1);
  return true;
}

// Gives one field more than there are separators: "a^|^b^|^" yields "a", "b" and "", and an empty
// text yields one empty field.
std::vector<std::string> split_fields(const std::string& text, const std::string& separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size())
    fields.push_back(text.substr(start, at - start));
  fields.push_back(text.substr(start));
  return fields;
}

// "41" becomes 4 * 16 + 1 = 65, the letter A. The result means something only when *ok is true, as
// a bad digit stops the loop after its byte was added.
std::string from_hex(const std::string& hex, bool* ok) {
  std::string out;
  *ok = hex.size() % 2 == 0;
  for (size_t i = 0; *ok && i < hex.size(); i += 2) {
    int h = tools::hex_digit(hex[i]), l = tools::hex_digit(hex[i + 1]);
    *ok = h >= 0 && l >= 0;
    out.push_back(static_cast<char>(h * 16 + l));
  }
  return out;
}

// Reads a 32-bit word at *at, or false when the bytes end first.
template <typename Int>
bool read_word(const std::string& bytes, size_t* at, Int* out) {
  // The size is tested first because bytes.size() - 4 would wrap round for a shorter string.
  // memcpy is used since *at need not be aligned.
  if (bytes.size() < 4 || *at > bytes.size() - 4) return false;
  std::memcpy(out, bytes.data() + *at, 4);
  *at += 4;
  return true;
}

// A 32-bit count followed by that many bytes.
bool read_counted(const std::string& bytes, size_t* at, std::string* out) {
  int32_t n = 0;
  // A negative count is refused before the cast would make it huge. read_word leaves *at within
  // the string, so the subtraction cannot wrap.
  if (!read_word(bytes, at, &n) || n < 0 || static_cast<size_t>(n) > bytes.size() - *at) return false;
  *out = bytes.substr(*at, static_cast<size_t>(n));
  *at += static_cast<size_t>(n);
  return true;
}

}  // namespace

bool parse_inbox_line(const std::string& line, InboxMessage* out) {
  std::string event;
  if (!split_record_line(line, &out->recorded, &event) || event.compare(0, 8, "message ") != 0) return false;
  out->datagram = tools::unescape(event.substr(8));
  // "SMSG<modem>^|^sender^|^date^|^time^|^text^|^coding^|^"; the text may hold
  // the separator's characters, so the last fields are taken from the end.
  std::vector<std::string> f = split_fields(out->datagram, "^|^");
  // Seven is the count for a text without separators: head, sender, date, time, text, coding and
  // the empty field after the last separator. The head is "SMSG" and one modem character.
  out->well_formed = f.size() >= 7 && f[0].size() == 5 && f[0].compare(0, 4, "SMSG") == 0 && f.back().empty();
  if (!out->well_formed) return true;
  out->modem = f[0].substr(4);
  out->sender = f[1];
  out->date = f[2];
  out->time = f[3];
  out->coding = f[f.size() - 2];
  // Puts a split text together again: with eight fields, 4 and 5 are the text and 6 is the coding.
  for (size_t i = 4; i + 2 < f.size(); ++i) out->text += (i > 4 ? "^|^" : "") + f[i];
  out->text_utf8 = message_text_to_utf8(out->text, out->coding == "2" ? 2 : out->coding == "1" ? 1 : 0);
  return true;
}

bool decode_outbox_record(const std::string& bytes, OutboxRecord* out) {
  size_t at = 0;
  std::string recipients;
  // The reads depend on their order, as each starts where the one before it ended. Bytes left over
  // at the end fail the record too.
  if (!read_counted(bytes, &at, &recipients) || !read_word(bytes, &at, &out->outcome) ||
      !read_word(bytes, &at, &out->encoding) || !read_word(bytes, &at, &out->job_id) ||
      !read_counted(bytes, &at, &out->text) || !read_counted(bytes, &at, &out->user) || at != bytes.size())
    return false;
  out->recipients.clear();
  for (const std::string& r : split_fields(recipients, ","))
    if (!r.empty()) out->recipients.push_back(r);
  out->text_utf8 = message_text_to_utf8(out->text, out->encoding);
  return true;
}

bool parse_outbox_line(const std::string& line, OutboxRecord* out) {
  std::string event;
  if (!split_record_line(line, &out->recorded, &event) || event.compare(0, 4, "add ") != 0) return false;
  const std::string rest = event.substr(4);
  const std::string missing = " missing";
  if (rest.size() > missing.size() && rest.compare(rest.size() - missing.size(), missing.size(), missing) == 0) {
    out->path = tools::unescape(rest.substr(0, rest.size() - missing.size()));
    out->missing = true;
    return true;
  }
  // Searches from the end, so that a path containing the same words is not cut short.
  size_t size_at = rest.rfind(" size=");
  size_t content_at = rest.rfind(" content=");
  if (size_at == std::string::npos || content_at == std::string::npos || content_at < size_at) return true;
  out->path = tools::unescape(rest.substr(0, size_at));
  bool hex_ok = false;
  std::string bytes = from_hex(rest.substr(content_at + 9), &hex_ok);
  out->well_formed = hex_ok && decode_outbox_record(bytes, out);
  return true;
}

std::vector<std::string> standin_lines(const std::string& name) {
  std::vector<std::string> lines;
  FILE* f = platform::fopen("/var/log/standins/" + name + ".log", "rb");
  if (f == nullptr) return lines;
  std::string line;
  // c is an int so that the byte 0xFF is not taken for EOF.
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
    } else {
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);
  std::fclose(f);
  return lines;
}

}  // namespace smsctl
