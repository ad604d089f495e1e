/*
 * Turns a send request from separated text into a JobQuery, and a JobQuery into packed bytes and
 * back. parse_job_query splits the text into views, checks the leading fields and passes the rest
 * to parse_sections, which fills the three JobSections by position. The packing and unpacking
 * functions walk the same three sections in the same order, so that order must stay equal in all
 * of them. Both readers reset the caller's JobQuery first, and a refused request may leave it
 * partly filled.
 */
#include "msgcore/jobs/job_query.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr std::string_view kFieldSep = ")|(";
constexpr std::string_view kItemSep = "^|^";

// The views point into the caller's text, which must outlive them. Empty fields are kept:
// "a)|()|(b" gives "a", "" and "b", and an empty text gives one empty field.
std::vector<std::string_view> split_fields(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(kFieldSep, start);
    if (end == std::string_view::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, end - start));
    start = end + kFieldSep.size();
  }
}

// strtol needs a terminating zero, which a view does not promise, hence the copy. Text without
// leading digits gives 0.
long number_of(std::string_view digits) { return std::strtol(std::string(digits).c_str(), nullptr, 10); }

bool all_digits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A line end after the last list is left by many file writers; it is not part of it.
std::string_view without_line_end(std::string_view list, long given) {
  // Stops at the given length, so a line end that the length counts is kept: with 5 given,
  // "12^|^\n" loses one byte, with 6 given none.
  while (static_cast<long>(list.size()) > given && !list.empty() &&
         (list.back() == '\n' || list.back() == '\r')) {
    list.remove_suffix(1);
  }
  return list;
}

// "<LABEL><n>:<list>". A field without its label is skipped (stays absent).
bool parse_section(std::string_view field, const char* label, bool last, JobSection* section,
                   std::string* reason) {
  const size_t label_size = std::strlen(label);
  if (field.compare(0, label_size, label) != 0) return true;
  std::string_view rest = field.substr(label_size);
  size_t colon = rest.find(':');
  if (colon == std::string_view::npos) {
    *reason = std::string(label) + " without the ':' after its length";
    return false;
  }
  std::string_view digits = rest.substr(0, colon);
  // The digit test also refuses a sign, and five digits cannot overflow the conversion. An empty
  // length passes and counts as 0.
  if (!all_digits(digits) || digits.size() > 5) {
    *reason = std::string(label) + " list length is not a number of at most 5 digits";
    return false;
  }
  const long given = digits.empty() ? 0 : number_of(digits);
  std::string_view list = rest.substr(colon + 1);
  if (last) list = without_line_end(list, given);
  // The length counts bytes with the separators included: "0123^|^" needs 7.
  if (static_cast<long>(list.size()) != given) {
    *reason = std::string(label) + " list length " + std::to_string(given) + " differs from its list (" +
              std::to_string(list.size()) + " bytes)";
    return false;
  }
  section->present = true;
  section->list = std::string(list);
  return true;
}

bool parse_sections(const std::vector<std::string_view>& f, JobQuery* q, std::string* reason) {
  JobSection* sections[3] = {&q->number, &q->name, &q->group};
  const char* labels[3] = {kNumberLabel, kNameLabel, kGroupLabel};
  // Each label is looked for only at its own position, so a GROUP field in the place of NAME is
  // skipped. Fields missing at the end leave their sections absent.
  for (size_t i = 0; i < 3 && 4 + i < f.size(); ++i) {
    if (!parse_section(f[4 + i], labels[i], 4 + i == f.size() - 1, sections[i], reason)) return false;
  }
  // "0^|^Ann^|^" has two items and passes; "0^|^Ann" has one, because its tail is not counted, and
  // is refused.
  if (q->name.present && !q->name.is(kEveryContact) && !q->name.is(kEveryGroupMember) &&
      q->name.items().size() % 2 != 0) {
    *reason = "NAME: list with an odd number of items";
    return false;
  }
  return true;
}

void put32(std::string* out, int32_t v) { out->append(reinterpret_cast<const char*>(&v), 4); }

bool get32(std::string_view bytes, size_t* at, int32_t* v) {
  if (bytes.size() < *at + 4) return false;
  std::memcpy(v, bytes.data() + *at, 4);
  *at += 4;
  return true;
}

}  // namespace

std::vector<std::string> JobSection::items() const {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end = list.find(kItemSep); end != std::string::npos; end = list.find(kItemSep, start)) {
    out.push_back(list.substr(start, end - start));
    start = end + kItemSep.size();
  }
  return out;  // a tail without its "^|^" is not an item
}

bool parse_job_query(std::string_view text, JobQuery* q, std::string* reason) {
  *q = JobQuery{};
  std::vector<std::string_view> f = split_fields(text);
  if (f.size() < 4) {
    *reason = "fewer than four fields";
    return false;
  }
  if (f.size() > 7) {
    *reason = "a field separator inside a field";
    return false;
  }
  if (f[0].size() > kMaxUserName) {
    *reason = "user name longer than 49 characters";
    return false;
  }
  q->user = std::string(f[0]);
  q->encoding = static_cast<int32_t>(number_of(f[1]));
  const long length = number_of(f[2]);
  // This bound keeps the cast to 32 bits exact and limits what the resize below can allocate.
  if (length < 0 || length > static_cast<long>(kJobQueryMax)) {
    *reason = length < 0 ? "Invalid SMS Length!" : "text length beyond the request";
    return false;
  }
  q->length = static_cast<int32_t>(length);
  q->text = std::string(f[3].substr(0, static_cast<size_t>(length)));
  // Makes the text as long as the length says: length 5 with "abc" adds two zero bytes.
  // pack_job_query writes both values and unpack_job_query relies on their match.
  q->text.resize(static_cast<size_t>(length), '\0');
  return parse_sections(f, q, reason);
}

std::string pack_job_query(const JobQuery& q) {
  std::string out(kUserNameField, '\0');
  // At most 49 of the 50 bytes are filled, so a NUL always ends the name for the strnlen in
  // unpack_job_query.
  std::memcpy(&out[0], q.user.data(), q.user.size() < kMaxUserName ? q.user.size() : kMaxUserName);
  put32(&out, q.encoding);
  put32(&out, q.length);
  out += q.text;
  const JobSection* sections[3] = {&q.number, &q.name, &q.group};
  const char* labels[3] = {kNumberLabel, kNameLabel, kGroupLabel};
  for (size_t i = 0; i < 3; ++i) {
    // An absent section leaves out even its label, while a present but empty one is written with
    // length 0, so the two stay distinct after unpacking.
    if (!sections[i]->present) continue;
    out += labels[i];
    put32(&out, static_cast<int32_t>(sections[i]->list.size()));
    out += sections[i]->list;
  }
  return out;
}

bool unpack_job_query(std::string_view bytes, JobQuery* q) {
  *q = JobQuery{};
  // With these 58 bytes present, the two get32 calls below cannot fail, so their results are not
  // tested.
  if (bytes.size() < kUserNameField + 8) return false;
  q->user = std::string(bytes.data(), strnlen(bytes.data(), kUserNameField));
  size_t at = kUserNameField;
  get32(bytes, &at, &q->encoding);
  get32(bytes, &at, &q->length);
  // Comparing with the remaining bytes avoids a sum that could overflow.
  if (q->length < 0 || bytes.size() - at < static_cast<size_t>(q->length)) return false;
  q->text = std::string(bytes.substr(at, static_cast<size_t>(q->length)));
  at += static_cast<size_t>(q->length);
  JobSection* sections[3] = {&q->number, &q->name, &q->group};
  const char* labels[3] = {kNumberLabel, kNameLabel, kGroupLabel};
  for (size_t i = 0; i < 3; ++i) {
    const size_t label_size = std::strlen(labels[i]);
    if (bytes.compare(at, label_size, labels[i]) != 0) continue;
    size_t after = at + label_size;
    int32_t n = 0;
    // A label without a usable length ends the reading, and the sections before it are kept.
    if (!get32(bytes, &after, &n) || n < 0) return true;
    // A list is cut to the bytes that remain: a length of 10 with 6 bytes left takes 6. This also
    // keeps the position within the input for the next compare.
    const size_t take = bytes.size() - after < static_cast<size_t>(n) ? bytes.size() - after : static_cast<size_t>(n);
    sections[i]->present = true;
    sections[i]->list = std::string(bytes.substr(after, take));
    at = after + take;
  }
  return true;
}
