// The address book's state, its result text and the operations built on the
// traversal: find by number or name, expansion into a recipient set.
#include "msgcore/addressbook/addressbook.h"

#include <cstring>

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

const std::string& entry_name(const address_entry& e) {
  return g_addrbook.sort_by_number ? e.other : e.key;
}

const std::string& entry_number(const address_entry& e) {
  return g_addrbook.sort_by_number ? e.key : e.other;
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

}  // namespace addrbook_detail

namespace {

void write_fields(std::FILE* out, const std::string& a, const std::string& b,
                  const std::string& c) {
  std::fprintf(out, "%s^|^%s^|^%s^|^\n", a.c_str(), b.c_str(), c.c_str());
}

}  // namespace

int addrbook_find_by_number(std::string_view number, std::FILE* response_stream) {
  if (response_stream == nullptr) return 0;
  int found = 0;
  addrbook_for_each([&](address_entry& e) {
    if (entry_number(e) == number) {
      write_fields(response_stream, entry_name(e), entry_number(e), e.description);
      ++found;
    }
    return true;
  });
  return found;
}

int addrbook_find_by_name(std::string_view name, std::FILE* response_stream) {
  if (response_stream == nullptr) return 0;
  int found = 0;
  addrbook_for_each([&](address_entry& e) {
    if (entry_name(e) == name) {
      write_fields(response_stream, entry_number(e), entry_name(e), e.description);
      ++found;
    }
    return true;
  });
  return found;
}

void addrbook_expand_all(recipient_set& set) {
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
