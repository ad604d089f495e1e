// The trigger configuration as smsctl reads and writes it: the four store
// files (the server names their paths; records of a decimal length and
// "^|^"-ended fields), the lists inside a field ("]|["-ended items), and the
// texts, which a trigger command carries by an encoding field.
#pragma once

#include <string>
#include <vector>

#include "tools/smsctl/subcommand.h"

namespace smsctl {

constexpr const char* kItemEnd = "]|[";
constexpr const char* kEmptyList = "[null]]|[";

// The records of a store ("sms", "ctrl_data", "preconf_sms", "auth-list"),
// each as its fields; a missing file holds none. False after saying why on
// stderr (no reply, or the server names no file).
bool read_store(const Invocation& call, const std::string& store, std::vector<std::vector<std::string>>* records,
                std::string* path = nullptr);
// Before adding to a store: its file must exist (the server adds to a file the
// appliance's configuration provides, never makes one), and it must have room.
// 0 when it does, else the refusal's exit status (said on stderr).
int check_store_room(const Invocation& call, const std::string& store, size_t limit, const char* records_words);

// "a]|[b]|[" -> {"a", "b"}; "[null]]|[" -> {}.
std::vector<std::string> list_items(const std::string& field);
// {"a", "b"} -> "a]|[b]|["; {} -> "[null]]|[".
std::string list_field(const std::vector<std::string>& items);
// "" when the text can be a list item (a field that cannot contain "]|[").
std::string check_item(const std::string& what, const std::string& text);

// Texts typed in UTF-8 as a trigger command carries them, all in one
// encoding: "enc=0" and 8-bit text when the 7-bit alphabet holds every
// character of them, else "enc=2" and each text's UTF-16 units in
// hexadecimal, separated by ";". "" when done, else why not (naming what).
std::string encode_trigger_texts(const std::vector<std::string>& names, std::vector<std::string>* texts,
                                 std::string* encoding_field);
// A stored text by its record's encoding field, in UTF-8.
std::string stored_text(const std::string& text, const std::string& encoding_field);

// A record number given on the command line (ID, 1 to 100): "" when usable.
std::string check_record_number(const std::string& text);
// "" when the store holds record id (checked already), else which it does not.
std::string missing_record(const std::string& id, size_t count, const char* store_words);

}  // namespace smsctl
