// The address book's files under /var/AddressBook: the start-up load, the
// save and the re-sort between name order and number order.
//
// Files are never truncated in place: each is written whole to a ".new" file
// beside it and renamed over the old one, and the load leaves the last saved
// files where they are, so a crash at any point finds the previous address
// book at the next start.
#include <fcntl.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/platform.h"
#include "msgcore/addressbook/addressbook.h"
#include "msgcore/addressbook/addressbook_internal.h"
#include "msgcore/addressbook/groups.h"

namespace {

constexpr const char* kDir = "/var/AddressBook";
constexpr const char* kAddressBook = "/var/AddressBook/Address_Book";
constexpr const char* kGroups = "/var/AddressBook/groups";
constexpr const char* kSortBootup = "/var/AddressBook/sort_bootup";
constexpr const char* kSortStatus = "/var/AddressBook/sort_status";
constexpr const char* kTempAddressBook = "/var/AddressBook/Temp_Address_Book";
constexpr const char* kTempGroups = "/var/AddressBook/temp_groups";
constexpr const char* kInitMarker = "/var/run/init_address_book";
constexpr const char* kSeparator = "^|^";

// Key and other field are a name and a number, in either order.
static_assert(kNameMax == kNumberMax);
constexpr std::size_t kKeyMax = kNameMax;

// ---- writing ---------------------------------------------------------------

std::string temp_name(const char* path) { return std::string(path) + ".new"; }

// Writes the content to the path's ".new" file, flushed to the disk. False
// (and no ".new" file) on any failure.
bool write_temp(const char* path, const std::string& content) {
  const std::string tmp = temp_name(path);
  std::FILE* f = platform::fopen(tmp, "w");
  if (f == nullptr) return false;
  bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  ok = std::fflush(f) == 0 && ok;
  ok = ::fsync(fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) platform::unlink(tmp);
  return ok;
}

bool commit_temp(const char* path) { return platform::rename(temp_name(path), path) == 0; }

void drop_temp(const char* path) { platform::unlink(temp_name(path)); }

bool write_file(const char* path, const std::string& content) {
  return write_temp(path, content) && commit_temp(path);
}

// ---- reading ---------------------------------------------------------------

bool read_whole(const std::string& path, std::string* out) {
  std::FILE* f = platform::fopen(path, "r");
  if (f == nullptr) return false;
  out->clear();
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  std::fclose(f);
  return true;
}

// Physical lines of a text, each with its "\n" when it has one.
class line_reader {
 public:
  explicit line_reader(std::string_view text) : text_(text) {}
  bool next(std::string_view* line) {
    if (pos_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', pos_);
    end = end == std::string_view::npos ? text_.size() : end + 1;
    *line = text_.substr(pos_, end - pos_);
    pos_ = end;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The load's plain diagnostics go to standard error in one piece at the end,
// not one write per record.
class diagnostics {
 public:
  ~diagnostics() { flush(); }
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char line[600];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    if (n > 0) text_.append(line, std::min<std::size_t>(n, sizeof line - 1));
    if (text_.size() > 60000) flush();
  }
  // The record number line, "%d\n", without a format to interpret.
  void number_line(int n) {
    char digits[16];
    char* p = digits + sizeof digits;
    *--p = '\n';
    unsigned u = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
    do *--p = static_cast<char>('0' + u % 10); while ((u /= 10) != 0);
    if (n < 0) *--p = '-';
    text_.append(p, static_cast<std::size_t>(digits + sizeof digits - p));
    if (text_.size() > 60000) flush();
  }
  void flush() {
    if (!text_.empty()) std::fwrite(text_.data(), 1, text_.size(), stderr);
    std::fflush(stderr);
    text_.clear();
  }

 private:
  std::string text_;
};

// The order recorded in sort_bootup or sort_status: 0, 1, or -1 for a file
// that says neither (the order in force then stays). A missing file is 0.
int read_order_file(const char* path) {
  std::string text;
  if (!read_whole(path, &text)) return 0;
  std::string first = text.substr(0, std::min<std::size_t>(text.find('\n'), 7));
  if (first.empty()) return -1;
  if (first[0] == '0') return 0;
  if (first[0] == '1') return 1;
  return -1;
}

void read_groups(const std::string& text, diagnostics& diag) {
  line_reader lines(text);
  std::string_view line;
  while (lines.next(&line)) {
    if (line == "\n") continue;
    diag.printf("%.*s - %d\n", static_cast<int>(line.size()), line.data(), static_cast<int>(line.size()));
    std::string_view name = line.substr(0, line.find('\n'));
    if (name.size() > kGroupNameMax) name = name.substr(0, kGroupNameMax);
    diag.printf("%.*s - %d\n", static_cast<int>(name.size()), name.data(), static_cast<int>(name.size()));
    if (g_addrbook.group_count >= kMaxGroups) continue;
    auto group = std::make_unique<address_group>();
    group->name.assign(name.data(), name.size());
    g_addrbook.groups.push_back(std::move(group));
    ++g_addrbook.group_count;
  }
}

std::string_view cut(std::string_view s, std::size_t max) { return s.substr(0, std::min(s.size(), max)); }

// Appends the entry to the groups whose 1-based positions the field lists.
// A position listed twice counts once: a group holds an entry at most once,
// and the save writes each position once.
void join_groups(address_entry* entry, std::string_view positions) {
  static_assert(kMaxGroups <= 64);
  unsigned long long joined = 0;
  while (!positions.empty()) {
    std::size_t comma = positions.find(',');
    std::string piece(positions.substr(0, comma));
    long pos = std::strtol(piece.c_str(), nullptr, 10);
    if (pos >= 1 && pos <= static_cast<long>(g_addrbook.groups.size()) && !(joined & (1ULL << (pos - 1)))) {
      joined |= 1ULL << (pos - 1);
      group_append_member(g_addrbook.groups[pos - 1].get(), entry);
    }
    if (comma == std::string_view::npos) break;
    positions.remove_prefix(comma + 1);
  }
}

// One record of Address_Book as read: views of the file's text.
struct record {
  std::string_view key, other, description;
  std::string_view positions;  // the group positions field
};

// One record: key, other field, description (possibly over several physical
// lines, which lie one after another in the text: the description is the
// text from its start to the separator that ends it, line breaks included),
// group positions. False for a line without its first two separators.
bool read_record(std::string_view line, line_reader& lines, record* r) {
  std::size_t s1 = line.find(kSeparator);
  if (s1 == std::string_view::npos) return false;
  std::size_t s2 = line.find(kSeparator, s1 + 3);
  if (s2 == std::string_view::npos) return false;
  r->key = cut(line.substr(0, s1), kKeyMax);
  r->other = cut(line.substr(s1 + 3, s2 - s1 - 3), kKeyMax);
  std::string_view rest = line.substr(s2 + 3);
  const char* start = rest.data();
  const char* end = rest.data() + rest.size();
  std::string_view tail;
  std::size_t s3 = rest.find(kSeparator);
  if (s3 != std::string_view::npos) {
    end = rest.data() + s3;
    tail = rest.substr(s3 + 3);
  } else {
    std::string_view more;
    while (lines.next(&more)) {
      std::size_t s = more.find(kSeparator);
      end = more.data() + (s == std::string_view::npos ? more.size() : s);
      if (s == std::string_view::npos) continue;
      tail = more.substr(s + 3);
      break;
    }
  }
  r->description = cut(std::string_view(start, static_cast<std::size_t>(end - start)), kDescriptionMax);
  std::size_t s4 = tail.find(kSeparator);
  r->positions = tail.substr(0, s4 == std::string_view::npos ? tail.find('\n') : s4);
  return true;
}

// Where the record that begins the text ends: after its first line, or,
// when that line holds the first two separators but not the third (a
// description with line breaks), after the next line that holds one.
// npos when the text may end inside the record and more is to come.
std::size_t record_end(std::string_view text, bool whole_file) {
  auto line_end = [&](std::size_t from) {
    std::size_t nl = text.find('\n', from);
    if (nl != std::string_view::npos) return nl + 1;
    return whole_file ? text.size() : std::string_view::npos;
  };
  std::size_t end = line_end(0);
  if (end == std::string_view::npos) return end;
  const std::string_view line = text.substr(0, end);
  std::size_t s2 = line.find(kSeparator);
  if (s2 != std::string_view::npos) s2 = line.find(kSeparator, s2 + 3);
  if (s2 == std::string_view::npos || line.find(kSeparator, s2 + 3) != std::string_view::npos) return end;
  while (end < text.size()) {
    std::size_t next = line_end(end);
    if (next == std::string_view::npos) return next;
    if (text.substr(end, next - end).find(kSeparator) != std::string_view::npos) return next;
    end = next;
  }
  return whole_file ? end : std::string_view::npos;
}

// Address_Book record by record, read in pieces: the load never holds the
// whole file beside the book it builds.
class record_reader {
 public:
  explicit record_reader(std::FILE* f) : file_(f) {}
  // The text of the next record (or of a line that is none); false at the end.
  bool next(std::string_view* text) {
    for (;;) {
      std::string_view rest = std::string_view(buf_).substr(pos_);
      std::size_t end = rest.empty() ? std::string_view::npos : record_end(rest, at_end_);
      if (end != std::string_view::npos) {
        *text = rest.substr(0, end);
        pos_ += end;
        return true;
      }
      if (at_end_) return false;
      refill();
    }
  }

 private:
  void refill() {
    buf_.erase(0, pos_);
    pos_ = 0;
    const std::size_t have = buf_.size();
    buf_.resize(have + kPiece);
    const std::size_t got = std::fread(&buf_[have], 1, kPiece, file_);
    buf_.resize(have + got);
    if (got == 0) at_end_ = true;
  }

  static constexpr std::size_t kPiece = 65536;
  std::FILE* file_;
  std::string buf_;
  std::size_t pos_ = 0;
  bool at_end_ = false;
};

// Lines of the file: no more records than that.
std::size_t count_lines(std::FILE* f) {
  char buf[16384];
  std::size_t lines = 1, n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) lines += static_cast<std::size_t>(std::count(buf, buf + n, '\n'));
  std::rewind(f);
  return lines;
}

// Room in the indexes for the records, so that they do not regrow on the way.
void reserve_for(std::size_t records) {
  const std::size_t entries = std::min<std::size_t>(records, kMaxEntries);
  g_addrbook.by_key.reserve(entries);
  g_addrbook.by_other.reserve(entries);
  g_addrbook.numbers.reserve(entries);
}

// The records in file order: of equal records the first stays (the others
// are duplicates), and past the book's limit the first ones are kept. Group
// members are appended as their records come.
void read_address_book(std::FILE* f, diagnostics& diag) {
  reserve_for(count_lines(f));
  record_reader records(f);
  std::string_view text;
  int count = 0;
  while (records.next(&text)) {
    if (text == "\n") continue;
    diag.number_line(++count);
    line_reader lines(text);
    std::string_view line;
    lines.next(&line);
    record r;
    if (!read_record(line, lines, &r)) continue;
    index_node* node = addrbook_add_entry(r.key, r.other, r.description);
    if (node != nullptr) join_groups(addrbook_find_entry(node, r.other), r.positions);
  }
}

// The load's buffers are gone: their pages go back to the system instead of
// staying with the server for its whole life. Member lists grew by doubling
// as their records came; they keep only what they hold.
void give_back_free_pages() {
  for (auto& g : g_addrbook.groups) {
    try {
      g->members.shrink_to_fit();
    } catch (const std::bad_alloc&) {
      // the list stays as it was
    }
  }
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

enum class load_mode { startup, resort };

void load(load_mode mode) {
  addrbook_clear();
  diagnostics diag;
  const char* order_file = mode == load_mode::startup ? kSortBootup : kSortStatus;
  int order = read_order_file(order_file);
  if (order >= 0) g_addrbook.sort_by_number = order;
  if (mode == load_mode::startup) {
    platform::mkdir_p(kDir);
    write_file(kSortStatus, g_addrbook.sort_by_number ? "1\n" : "0\n");
  }
  std::string text;
  if (read_whole(mode == load_mode::startup ? kGroups : kTempGroups, &text)) read_groups(text, diag);
  text = std::string();
  // Closed however the load ends (it may run out of memory half way).
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> book(
      platform::fopen(mode == load_mode::startup ? kAddressBook : kTempAddressBook, "r"), &std::fclose);
  if (book) read_address_book(book.get(), diag);
  book.reset();
  diag.flush();
  give_back_free_pages();
  platform::unlink(kInitMarker);
}

// The positions of the groups holding each entry, one bit per group.
std::unordered_map<const address_entry*, unsigned long long> memberships() {
  std::unordered_map<const address_entry*, unsigned long long> map;
  map.reserve(static_cast<std::size_t>(g_addrbook.entry_count) * 2);
  for (std::size_t i = 0; i < g_addrbook.groups.size() && i < 64; ++i)
    for (const address_entry* e : g_addrbook.groups[i]->members) map[e] |= 1ULL << i;
  return map;
}

// Address_Book text: one record per entry, whole records in the byte order of
// their text without the final line end (which is the order a line sort gives
// records on one line), so that a record with a multi-line description stays
// whole. `swapped` puts the other field first (the re-sort's copy).
std::string address_book_text(bool swapped) {
  auto groups_of = memberships();
  std::vector<std::string> records;
  records.reserve(static_cast<std::size_t>(g_addrbook.entry_count));
  addrbook_for_each([&](address_entry& e) {
    std::string r;
    const std::string_view first = swapped ? e.other() : e.key();
    const std::string_view second = swapped ? e.key() : e.other();
    r.reserve(first.size() + second.size() + e.description().size() + 32);
    r.append(first).append(kSeparator).append(second).append(kSeparator);
    r.append(e.description()).append(kSeparator);
    auto it = groups_of.find(&e);
    if (it != groups_of.end()) {
      for (std::size_t i = 0; i < 64; ++i)
        if (it->second & (1ULL << i)) r.append(std::to_string(i + 1)).push_back(',');
    }
    r.append(kSeparator).push_back('\n');
    records.push_back(std::move(r));
    return true;
  });
  std::sort(records.begin(), records.end(), [](const std::string& a, const std::string& b) {
    return std::string_view(a.data(), a.size() - 1) < std::string_view(b.data(), b.size() - 1);
  });
  std::size_t total = 0;
  for (const auto& r : records) total += r.size();
  std::string text;
  text.reserve(total);
  for (const auto& r : records) text.append(r);
  return text;
}

std::string groups_text() {
  std::string text;
  for (const auto& g : g_addrbook.groups) text.append(g->name).push_back('\n');
  return text;
}

// Re-sorting number order into name order folds the keys: two entries with
// the same number whose names differ only in letter case would become
// duplicates, and one of them would be lost.
bool name_order_would_merge_entries() {
  for (index_node* top = g_addrbook.root.next_sibling.get(); top; top = top->next_sibling.get()) {
    bool merge = false;
    std::vector<index_node*> stack{top};
    while (!stack.empty() && !merge) {
      index_node* n = stack.back();
      stack.pop_back();
      for (address_entry* a = n->entries.get(); a && !merge; a = a->next.get())
        for (address_entry* b = a->next.get(); b && !merge; b = b->next.get())
          merge = addrbook_detail::fold_compare(a->other(), b->other()) == 0;
      for (index_node* c = n->first_child.get(); c; c = c->next_sibling.get()) stack.push_back(c);
    }
    if (merge) return true;
  }
  return false;
}

}  // namespace

void addrbook_load() {
  try {
    load(load_mode::startup);
  } catch (const std::bad_alloc&) {
    platform::unlink(kInitMarker);  // what was read so far stays
  }
}

namespace {

const char* save() {
  platform::mkdir_p(kDir);
  const bool have_groups = g_addrbook.group_count != 0;
  // Everything is written aside first; only complete files replace the old ones.
  bool ok = write_temp(kAddressBook, g_addrbook.entry_count ? address_book_text(false) : std::string());
  ok = ok && write_temp(kSortBootup, g_addrbook.sort_by_number ? "1\n" : "0\n");
  ok = ok && (!have_groups || write_temp(kGroups, groups_text()));
  if (!ok) {
    drop_temp(kAddressBook);
    drop_temp(kSortBootup);
    drop_temp(kGroups);
    return "ERROR";
  }
  ok = commit_temp(kSortBootup);
  ok = commit_temp(kAddressBook) && ok;
  if (have_groups)
    ok = commit_temp(kGroups) && ok;
  else if (platform::unlink(kGroups) != 0 && errno != ENOENT)
    ok = false;
  return ok ? "SUCCESS" : "ERROR";
}

const char* resort(std::string_view requested_order) {
  std::string_view value = requested_order.substr(0, std::min<std::size_t>(requested_order.size(), 7));
  value = value.substr(0, value.find('?'));
  if (value != "0" && value != "1") return "ERROR";
  const int order = value == "1" ? 1 : 0;
  if (order == g_addrbook.sort_by_number) return "ERROR";
  if (order == 0 && name_order_would_merge_entries()) return "ERROR";
  platform::mkdir_p(kDir);
  // The copy with key and other field swapped, and the groups.
  bool ok = write_file(kTempAddressBook,
                       g_addrbook.entry_count ? address_book_text(true) : std::string());
  if (ok) {
    if (g_addrbook.group_count != 0)
      ok = write_file(kTempGroups, groups_text());
    else
      platform::unlink(kTempGroups);
  }
  ok = ok && write_file(kSortStatus, std::string(value) + "\n");
  if (!ok) {
    platform::unlink(kTempAddressBook);
    platform::unlink(kTempGroups);
    return "ERROR";
  }
  load(load_mode::resort);
  platform::unlink(kTempAddressBook);
  platform::unlink(kTempGroups);
  return "SUCCESS";
}

}  // namespace

const char* addrbook_save() {
  try {
    return save();
  } catch (const std::bad_alloc&) {
    return "ERROR";
  }
}

const char* addrbook_sort(std::string_view requested_order) {
  try {
    return resort(requested_order);
  } catch (const std::bad_alloc&) {
    return "ERROR";
  }
}
