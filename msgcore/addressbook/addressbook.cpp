// The address book's state, its result text and the operations built on the
// traversal: find by number or name, expansion into a recipient set.
#include "msgcore/addressbook/addressbook.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "msgcore/addressbook/addressbook_internal.h"
#include "msgcore/addressbook/groups.h"
#include "msgcore/addressbook/recipient_set.h"

char result_text[kResultTextSize] = "";
AddressBook g_addrbook;

void set_result_text(const char* text) {
  std::size_t n = std::strlen(text);
  if (n > kResultTextSize - 1) n = kResultTextSize - 1;
  std::memmove(result_text, text, n);
  result_text[n] = '\0';
}

std::string_view entry_name(const address_entry& e) {
  return g_addrbook.sort_by_number ? e.other() : e.key();
}

std::string_view entry_number(const address_entry& e) {
  return g_addrbook.sort_by_number ? e.key() : e.other();
}

namespace addrbook_detail {

int fold_compare(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
    if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool index_order_less(const address_entry* a, const address_entry* b) {
  int c = g_addrbook.sort_by_number ? a->key().compare(b->key()) : fold_compare(a->key(), b->key());
  if (c != 0) return c < 0;
  return a->other() < b->other();
}

}  // namespace addrbook_detail

namespace {

// One result line, "a^|^b^|^c^|^\n", in a single write.
void write_fields(std::FILE* out, std::string_view a, std::string_view b, std::string_view c) {
  char line[kNameMax + kNumberMax + kDescriptionMax + 16];
  const std::size_t total = a.size() + b.size() + c.size() + 10;
  if (total > sizeof line) {
    std::fprintf(out, "%.*s^|^%.*s^|^%.*s^|^\n", static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()),
                 b.data(), static_cast<int>(c.size()), c.data());
    return;
  }
  char* p = line;
  for (const std::string_view* field : {&a, &b, &c}) {
    std::memcpy(p, field->data(), field->size());
    std::memcpy(p + field->size(), "^|^", 3);
    p += field->size() + 3;
  }
  *p++ = '\n';
  std::fwrite(line, 1, static_cast<std::size_t>(p - line), out);
}

// The entries whose key (other field) is the text, in index order. A text
// matches one or two entries as a rule: they are gathered without the heap.
class match_list {
 public:
  match_list(const entry_field_index& index, std::string_view text) {
    index.for_each_match(text, [&](address_entry* e) { add(e); });
    std::sort(begin(), end(), addrbook_detail::index_order_less);
  }
  address_entry** begin() { return spill_.empty() ? inline_ : spill_.data(); }
  address_entry** end() { return begin() + count_; }
  int size() const { return count_; }

 private:
  void add(address_entry* e) {  // may throw std::bad_alloc
    if (count_ < kInline && spill_.empty()) {
      inline_[count_++] = e;
      return;
    }
    if (spill_.empty()) spill_.assign(inline_, inline_ + count_);
    spill_.push_back(e);
    ++count_;
  }

  static constexpr int kInline = 8;
  address_entry* inline_[kInline];
  std::vector<address_entry*> spill_;
  int count_ = 0;
};

const entry_field_index& number_index() {
  return g_addrbook.sort_by_number ? g_addrbook.by_key : g_addrbook.by_other;
}

const entry_field_index& name_index() {
  return g_addrbook.sort_by_number ? g_addrbook.by_other : g_addrbook.by_key;
}

std::vector<address_entry*> entries(const entry_field_index& index, std::string_view text) {
  try {
    match_list found(index, text);
    return std::vector<address_entry*>(found.begin(), found.end());
  } catch (const std::bad_alloc&) {
    return {};
  }
}

// Writes the matches, number first or name first; their count.
int write_matches(const entry_field_index& index, std::string_view text, bool number_first,
                  std::FILE* out) {
  if (out == nullptr) return 0;
  try {
    match_list found(index, text);
    for (address_entry* e : found) {
      const std::string_view name = entry_name(*e);
      const std::string_view number = entry_number(*e);
      write_fields(out, number_first ? number : name, number_first ? name : number, e->description());
    }
    return found.size();
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace

std::vector<address_entry*> addrbook_entries_by_number(std::string_view number) {
  return entries(number_index(), number);
}

std::vector<address_entry*> addrbook_entries_by_name(std::string_view name) {
  return entries(name_index(), name);
}

int addrbook_find_by_number(std::string_view number, std::FILE* response_stream) {
  return write_matches(number_index(), number, false, response_stream);
}

int addrbook_find_by_name(std::string_view name, std::FILE* response_stream) {
  return write_matches(name_index(), name, true, response_stream);
}

constexpr std::size_t kFetchAhead = 16;

void addrbook_expand_all(recipient_set& set) {
  // Below the limit the order of adding makes no difference: the numbers go
  // in at once, already in the set's order.
  if (set.count() + g_addrbook.entry_count <= kRecipientLimit) {
    try {
      number_order& in_order = g_addrbook.numbers;
      in_order.put_in_order();
      std::vector<std::string> numbers;
      numbers.reserve(in_order.size());
      for (std::size_t i = 0; i < in_order.size(); ++i) {
        // The entries do not lie in number order: fetch ahead, or each one waits for memory.
        if (i + kFetchAhead < in_order.size()) __builtin_prefetch(in_order.entry(i + kFetchAhead));
        numbers.emplace_back(recipient_number(entry_number(*in_order.entry(i))));
      }
      set.add_all_from_addrbook(std::move(numbers));
      return;
    } catch (const std::bad_alloc&) {
      // one by one below
    }
  }
  set.reserve(static_cast<std::size_t>(set.count() + g_addrbook.entry_count));
  addrbook_for_each([&](address_entry& e) {
    set.add_from_addrbook(entry_number(e));
    return !set.full();
  });
}

void addrbook_expand_name(std::string_view key, recipient_set& set) {
  index_node* node = addrbook_detail::find_node(key);
  if (node == nullptr) return;
  for (address_entry* e = node->entries.get(); e && !set.full(); e = e->next.get())
    set.add_from_addrbook(entry_number(*e));
}
