/*
 * Reads the trigger stores and converts their fields both ways. read_store asks the server for a
 * store's path, then reads that file directly and splits it into records and fields;
 * check_store_room builds on it before an addition. The list functions and the text functions come
 * in pairs, one for each direction, so a change to one needs the same change in its partner.
 */
#include "tools/smsctl/trigger_files.h"

#include <cstdio>
#include <cstdlib>

#include "common/platform.h"
#include "tools/common/files.h"
#include "tools/smsctl/command_fields.h"
#include "tools/smsctl/message_encoding.h"
#include "tools/smsctl/text.h"

namespace smsctl {
namespace {

// Only what is followed by end counts as a piece: "a]|[b" split at "]|[" gives just "a", and an
// empty piece between two ends is kept.
std::vector<std::string> split_at_each(const std::string& text, const std::string& end, size_t from = 0) {
  std::vector<std::string> out;
  for (size_t at = from, e; (e = text.find(end, at)) != std::string::npos; at = e + end.size())
    out.push_back(text.substr(at, e - at));
  return out;
}

// The records of a store file: a decimal length, then that many bytes, which
// begin with "^|^"; reading stops where the framing does.
std::vector<std::vector<std::string>> store_records(const std::string& file) {
  std::vector<std::vector<std::string>> records;
  size_t at = 0;
  while (at < file.size()) {
    size_t digits = at;
    while (digits < file.size() && file[digits] >= '0' && file[digits] <= '9') ++digits;
    // Nine digits at most keep the number well within the range of strtoul and the sum below from
    // overflowing. The records read so far are kept.
    if (digits == at || digits - at > 9) break;
    size_t length = std::strtoul(file.substr(at, digits - at).c_str(), nullptr, 10);
    if (length == 0 || digits + length > file.size()) break;
    // The 3 steps over the leading "^|^". "12^|^a^|^bc^|^" has a length of 12 and gives the fields
    // "a" and "bc".
    records.push_back(split_at_each(file.substr(digits, length), kFieldEnd, 3));
    at = digits + length;
  }
  return records;
}

}  // namespace

bool read_store(const Invocation& call, const std::string& store, std::vector<std::vector<std::string>>* records,
                std::string* path) {
  ServerReply r;
  if (!ask(call, "get-sms trigger " + fields({store}), &r)) return false;
  if (r.reply.empty() || r.reply[0] != '/') {
    std::fprintf(stderr, "smsctl %s: the server names no file for '%s' (reply '%s')\n", call.command.name,
                 store.c_str(), r.reply.c_str());
    return false;
  }
  std::string file;
  tools::read_logical_file(r.reply, &file);  // a store not made yet holds nothing
  *records = store_records(file);
  if (path != nullptr) *path = r.reply;
  return true;
}

int check_store_room(const Invocation& call, const std::string& store, size_t limit, const char* records_words) {
  std::vector<std::vector<std::string>> records;
  std::string path;
  if (!read_store(call, store, &records, &path)) return 1;
  // read_store treats a missing file as an empty store, so the file's existence has to be tested
  // separately.
  if (!platform::exists(path))
    return refuse(call, "the server keeps " + std::string(records_words) + " in " + path +
                            ", which does not exist (the appliance's configuration provides it; an empty file will do)");
  if (records.size() >= limit)
    return refuse(call, path + " holds " + std::to_string(records.size()) + " " + records_words + ", the most it takes");
  return 0;
}

std::vector<std::string> list_items(const std::string& field) {
  // Without this case the marker would be split into one item named "[null]".
  if (field == kEmptyList) return {};
  return split_at_each(field, kItemEnd);
}

std::string list_field(const std::vector<std::string>& items) {
  if (items.empty()) return kEmptyList;
  std::string out;
  for (const std::string& i : items) out += i + kItemEnd;
  return out;
}

std::string check_item(const std::string& what, const std::string& text) {
  std::string why = check_name(what, text);
  if (!why.empty()) return why;
  // A list holding only "[null]" would be written exactly as the empty list and read back as such.
  if (text.find(kItemEnd) != std::string::npos || text == "[null]") return what + " '" + text + "' cannot be used";
  if (text.back() == ']' || text.back() == '|') return what + " '" + text + "' cannot end in \"]\" or \"|\"";
  return "";
}

std::string encode_trigger_texts(const std::vector<std::string>& names, std::vector<std::string>* texts,
                                 std::string* encoding_field) {
  // The first pass lets each text choose its encoding (-1) and changes nothing; one text that
  // needs more than encoding 0 moves all of them to 2. The second pass then replaces the texts.
  // names must have an entry for each text.
  int encoding = 0;
  for (size_t i = 0; i < texts->size(); ++i) {
    EncodedText e = encode_message_text((*texts)[i], -1);
    if (!e.error.empty()) return names[i] + ": " + e.error;
    if (e.encoding != 0) encoding = 2;
  }
  *encoding_field = "enc=" + std::to_string(encoding);
  for (std::string& t : *texts) {
    EncodedText e = encode_message_text(t, encoding);
    if (encoding == 0) {
      t = e.payload;
      continue;
    }
    t.clear();
    // The payload is cut into units of four digits: "00480069" becomes "0048;0069".
    for (size_t at = 0; at + 4 <= e.payload.size(); at += 4) t += (at ? ";" : "") + e.payload.substr(at, 4);
  }
  return "";
}

std::string stored_text(const std::string& text, const std::string& encoding_field) {
  size_t eq = encoding_field.find('=');
  // "enc=2" gives 2; a field without "=" counts as 8-bit text.
  int encoding = eq == std::string::npos ? 0 : std::atoi(encoding_field.c_str() + eq + 1);
  if (encoding < 2) return latin1_to_utf8(text);
  std::string utf8;
  return ucs2_hex_to_utf8(text, &utf8) ? utf8 : "0x" + text;
}

std::string check_record_number(const std::string& text) {
  std::string why = check_whole_number(text, 1, 100);
  return why.empty() ? "" : "ID: " + why;
}

// The id must have passed check_record_number, as stoul throws on text that is no number.
std::string missing_record(const std::string& id, size_t count, const char* store_words) {
  if (std::stoul(id) <= count) return "";
  return "there is no " + std::string(store_words) + " " + id + " (" + std::to_string(count) + " in all)";
}

}  // namespace smsctl
