// Groups: named lists of links to address-book entries, kept in name order.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "msgcore/addressbook/addressbook.h"

class recipient_set;

constexpr int kMaxGroups = 50;
// The longest group name that the groups file gives back whole.
constexpr std::size_t kGroupNameMax = 51;

struct address_group {
  std::string name;
  // Links to entries. Members added one by one go in member order (key
  // without regard to case, then other field by bytes); bulk appends keep
  // their order.
  std::vector<address_entry*> members;
  // True while `members` is in member order, so that the place of a member
  // can be found by bisection; the result is the same as a walk from the head.
  bool in_order = true;

  int member_count() const { return static_cast<int>(members.size()); }
};

// Member order: <0 when a goes before b, 0 when b already stands for a.
int group_member_compare(const address_entry& a, const address_entry& b);

// nullptr when the groups file can keep the name, otherwise a fixed reply
// text: "ERROR:Group name is longer than 51 characters" or "ERROR:Group name
// may not contain a line break".
const char* group_check_name(std::string_view name);
// New group in name order (case-insensitive). nullptr at kMaxGroups (text
// unchanged), with the text of group_check_name, or with "ERROR:Group Already
// exists with the name" when the name (ignoring case) exists or is empty.
address_group* group_add(std::string_view name);
// "SUCCESS" / "ERROR:Search is Insucessfull".
address_group* group_find(std::string_view name);
// 1-based position of the group in the list, 0 when it is not in it.
int group_position(const address_group* group);
// 0 with "SUCCESS"; -1 with "ERROR:No elements are there in group" or
// "ERROR:Element Not Found in the Group". The entries always stay; the flag
// is kept for callers that hand the member list on.
int group_delete(std::string_view name, bool keep_members);

// Adds the entry in member order: 0 with "SUCCESS"; -1 with "ERROR:Key Not
// Found", "ERROR:Group name doesnot exist" or, for a member already there,
// "ERROR:Contact is already in the group" (by name) / "ERROR:Contact is
// already in  the group" (found group).
int group_add_member(std::string_view group_name, address_entry* entry);
int group_add_member(address_group* group, address_entry* entry);
// Removes the member (the link to this very entry, else the first link with
// the same key ignoring case and the same other field): 0, or -1 with
// "ERROR:Key is not Present" / "ERROR:Group name doesnot exist".
int group_remove_member(address_group* group, address_entry* entry);
// Appends without ordering or duplicate check (load, group_add_all_entries).
int group_append_member(address_group* group, address_entry* entry);
void group_add_all_entries(address_group* group);
// Adds the first entry under the key to the named group: 0, or -1 when the
// key is absent.
int group_add_key(std::string_view group_name, std::string_view key);
// Removes the links to this entry from every group (before it is deleted).
void group_forget_entry(const address_entry* entry);
// Every group holding the old entry holds the new one instead, in member order.
void group_replace_entry(const address_entry* old_entry, address_entry* new_entry);

// Renames a group, even in a full list: 0 with "SUCCESS"; -1 with
// "ERROR:Group Doesnot Exist" or "ERROR:Group Already exists with the name".
// On success the rename hook (the trigger configuration store) is told.
int group_rename(std::string_view old_name, std::string_view new_name);
using group_rename_hook = std::function<void(const std::string& old_name,
                                             const std::string& new_name)>;
void set_group_rename_hook(group_rename_hook hook);

// Adds the members' numbers (member order) with the set's limit check, when
// the group exists, has members and the set is not full. Text as group_find.
void group_expand(std::string_view name, recipient_set& set);
void group_expand_all(recipient_set& set);

// Frees every group and member link (entries stay).
void groups_clear();
