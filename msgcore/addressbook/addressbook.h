// The address book: contacts in a prefix tree keyed by name or number, groups,
// and their files under /var/AddressBook.
//
// Everything here runs on the server's one thread and is never re-entered.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "msgcore/addressbook/address_entry.h"
#include "msgcore/addressbook/book_pool.h"
#include "msgcore/addressbook/entry_field_index.h"
#include "msgcore/addressbook/node_fragment.h"
#include "msgcore/addressbook/number_order.h"

class recipient_set;
struct address_group;

constexpr int kMaxEntries = 20000;
constexpr std::size_t kResultTextSize = 256;
// The longest fields that Address_Book gives back whole.
constexpr std::size_t kNameMax = 51;
constexpr std::size_t kNumberMax = 51;
constexpr std::size_t kDescriptionMax = 200;

// The latest outcome of an address-book operation ("SUCCESS" or a text that
// begins with "ERROR:"), shared with the command interface, which replies
// with it.
extern char result_text[kResultTextSize];
void set_result_text(const char* text);  // bounded copy

// A node of the compressed prefix tree (first-child / next-sibling form).
// `entries` is the list of entries whose whole key ends here, in ascending
// byte order of the other field. Nodes come from the book's pool.
struct index_node {
  node_fragment fragment;
  entry_ptr entries;
  std::unique_ptr<index_node> first_child;
  std::unique_ptr<index_node> next_sibling;

  ~index_node();  // frees the sibling chain without deep recursion
  static void* operator new(std::size_t bytes) { return book_pool::allocate(bytes); }
  static void operator delete(void* node, std::size_t bytes) { book_pool::release(node, bytes); }
};

// The address book's state. The tree's top level is the root's sibling chain.
struct AddressBook {
  int entry_count = 0;
  int group_count = 0;
  int sort_by_number = 0;  // 0: keyed by name (folded), 1: keyed by number (exact bytes)
  unsigned long generation = 0;  // changes whenever an entry is added or removed
  index_node root;
  // Every entry by its key and by its other field, exact text.
  entry_field_index by_key{&address_entry::key};
  entry_field_index by_other{&address_entry::other};
  number_order numbers;  // every entry, by number in job-file order
  std::vector<std::unique_ptr<address_group>> groups;  // list order; position = index + 1
};
extern AddressBook g_addrbook;

// Field mapping through the order flag.
std::string_view entry_name(const address_entry& e);
std::string_view entry_number(const address_entry& e);

// ---- entries -------------------------------------------------------------

// The one check of a contact's fields, made before the book takes them, so
// that every entry comes back the same after a save and a load. Returns
// nullptr when the fields can be kept, otherwise a fixed reply text:
//   "ERROR:Name is longer than 51 characters"
//   "ERROR:Number is longer than 51 characters"
//   "ERROR:Description is longer than 200 characters"
//   "ERROR:Name may not contain ^|^ or end with ^|"         (also Number, Description)
//   "ERROR:Name may not contain a line break"               (also Number)
// addrbook_add_entry and addrbook_set_description call it; a door that takes
// contacts from outside (commands, triggers, CSV) may call it first to
// reply before it changes anything.
const char* addrbook_check_fields(std::string_view name, std::string_view number,
                                  std::string_view description);

// Inserts an entry (the caller orders name and number by sort_by_number).
// Returns the node now holding it, or nullptr: "Exceeded MAX Limit" at
// kMaxEntries, the text of addrbook_check_fields for fields the files cannot
// carry, "ERROR:Duplicates exits already" when the key's node already holds
// the same other field; out of memory fails with nothing changed.
index_node* addrbook_add_entry(std::string_view key, std::string_view other,
                               std::string_view description);
// The node whose path equals the key (folded in name order) and that holds
// entries: "SUCCESS"; otherwise nullptr and "ERROR:Key Not Found".
index_node* addrbook_find_key(std::string_view key);
// First entry of the list whose other field equals the value byte for byte.
// Writes no result text.
address_entry* addrbook_find_entry(address_entry* list, std::string_view other);
address_entry* addrbook_find_entry(index_node* node, std::string_view other);
// Replaces an entry's description: 0 with "SUCCESS", or -1 with the text of
// addrbook_check_fields and the old description kept.
int addrbook_set_description(address_entry* entry, std::string_view description);
// Removes the entry with this name and number (mapped by the order flag),
// after removing it from every group. -1 with "ERROR:Element Not Found" when
// the key has no entries; otherwise "SUCCESS" and 1 when an entry was
// removed, 0 when none under the key had that other field.
int addrbook_delete_entry(std::string_view name, std::string_view number);
// Removes every entry stored under the key (no mapping). Returns how many, or
// -1 with "ERROR:Element Not Found".
int addrbook_delete_key(std::string_view key);
// Every entry whose number (name) equals the text exactly, one line each to
// response_stream in index order: "name^|^number^|^description^|^\n"
// ("number^|^name^|^description^|^\n" for find by name). Returns the count.
// Both look the text up in an index of exact texts, never walk the book.
int addrbook_find_by_number(std::string_view number, std::FILE* response_stream);
int addrbook_find_by_name(std::string_view name, std::FILE* response_stream);
// The same entries as links, in index order (empty when none, or out of memory).
std::vector<address_entry*> addrbook_entries_by_number(std::string_view number);
std::vector<address_entry*> addrbook_entries_by_name(std::string_view name);

// Visits every entry in index order until visit returns false.
void addrbook_for_each(const std::function<bool(address_entry&)>& visit);
// The entry at a 1-based position of index order, or nullptr. Positions are
// kept in a table that is rebuilt after the entries change, so that a page of
// a listing costs the same wherever it lies.
address_entry* addrbook_entry_at(int position);
// The phone-book search: visits, in index order, the entries whose key begins
// with the text until visit returns false. The first character selects the
// keys as the key comparison does (folded in name order, exact in number
// order); the rest of the text matches without regard to letter case.
// Returns -1 when the text is empty or no key shares its first character,
// else the number of entries visited.
int addrbook_prefix_walk(std::string_view text,
                         const std::function<bool(address_entry&)>& visit);
// A page of the phone-book search: the matches at positions start to
// start + 9 (a start of 0 counts as 1) go to show, in index order. Returns -1
// as the walk does; otherwise on the first page (start 0 or 1) the number of
// all matches, on a later page the matches counted up to the page's end.
constexpr int kPageEntries = 10;
int addrbook_search_page(std::string_view text, int start,
                         const std::function<void(address_entry&, int position)>& show);

// Adds the number of every entry (index order) with the set's limit check.
void addrbook_expand_all(recipient_set& set);
// Adds the number of every entry stored under the key; nothing when absent.
void addrbook_expand_name(std::string_view key, recipient_set& set);

// Discards every entry and group (counters to 0; the order flag stays).
void addrbook_clear();

// ---- files ---------------------------------------------------------------

// Start-up load: order from sort_bootup (recorded in sort_status), groups and
// Address_Book; removes /var/run/init_address_book. The files stay in place
// until the next save replaces them.
void addrbook_load();
// The "save-address-book" command: "SUCCESS" or "ERROR". Writes sort_bootup,
// Address_Book and groups through temporary files renamed over the old ones;
// on any failure the old files are left as they were.
const char* addrbook_save();
// The "sort-address-book" command: re-sort into the order "0" (name) or "1"
// (number). "SUCCESS" or "ERROR".
const char* addrbook_sort(std::string_view requested_order);
