// The trigger commands: where the web interface reads each store, how many
// records a store holds, and adding, editing and deleting records, with the
// message texts brought into their stored encoding first. A record whose
// encoding or texts are malformed is refused whole.
#include <cstdio>
#include <cstring>
#include <vector>

#include "msgcore/addressbook/addressbook.h"
#include "msgcore/commands/command_handlers.h"
#include "msgcore/commands/encodings.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/triggers/trigger_store.h"

static constexpr const char* kSource = "Parse_Cgi";

namespace {

constexpr int kBroadcastFields = 7;
constexpr int kPreconfFields = 3;

// The trigger store's latest answer.
char trigger_result[128] = "ERROR";

const char* keep_trigger_result(const std::string& answer) {
  std::size_t n = std::min(answer.size(), sizeof trigger_result - 1);
  std::memcpy(trigger_result, answer.data(), n);
  trigger_result[n] = '\0';
  return trigger_result;
}

// The complete fields of a record; `whole` is the record up to its last separator.
std::vector<std::string_view> record_fields(std::string_view record, std::string_view* whole) {
  std::vector<std::string_view> fields;
  std::string_view rest = record;
  while (std::optional<std::string_view> f = next_token(&rest, kFieldSeparator)) fields.push_back(*f);
  *whole = record.substr(0, record.size() - rest.size());
  return fields;
}

bool encoding_of(std::string_view field, int* encoding) {
  if (parse_encoding_field(field, encoding)) return true;
  SLOG_D(3, "Trigger record refused: encoding field [%.*s]", static_cast<int>(field.size()), field.data());
  return false;
}

bool convert_text(std::string_view text, int encoding, std::string* out) {
  if (convert_trigger_text(text, encoding, out)) return true;
  SLOG_D(3, "Trigger record refused: text not in encoding %d", encoding);
  return false;
}

// A broadcast record (encoding, priority, keyword, text, groups, YES/NO,
// senders) in its stored form, with its keyword converted alike.
bool convert_broadcast(std::string_view record, std::string* converted, std::string* keyword) {
  std::string_view whole;
  std::vector<std::string_view> fields = record_fields(record, &whole);
  int encoding;
  if (fields.size() < kBroadcastFields || !encoding_of(fields[0], &encoding)) return false;
  if (!convert_trigger_record(whole, encoding, converted)) {
    SLOG_D(3, "Trigger record refused: text not in encoding %d", encoding);
    return false;
  }
  return convert_text(fields[2], encoding, keyword);
}

std::string add_broadcast(CommandFields& f) {
  std::string converted, keyword;
  if (!convert_broadcast(f.rest(), &converted, &keyword)) return keep_trigger_result("ERROR");
  return keep_trigger_result(trigger_add_broadcast(keyword, converted));
}

std::string add_preconf(CommandFields& f) {
  std::string_view whole;
  std::vector<std::string_view> fields = record_fields(f.rest(), &whole);
  int encoding;
  std::string text;
  if (fields.size() < kPreconfFields || !encoding_of(fields[0], &encoding) ||
      !convert_text(fields[1], encoding, &text)) {
    return keep_trigger_result("ERROR");
  }
  return keep_trigger_result(preconf_add(fields[0], text, fields[2]));
}

// Name and number pairs, one store call each; the first refusal ends the
// command with the store's answer (the pairs before it stay done).
std::string each_sender(CommandFields& f, std::string (*operation)(std::string_view, std::string_view)) {
  bool any = false;
  while (std::optional<std::string_view> name = f.field()) {
    std::optional<std::string_view> number = f.field();
    if (!number) break;
    std::string answer = operation(*name, *number);
    if (answer != "SUCCESS") return keep_trigger_result(answer);
    any = true;
  }
  return any ? "SUCCESS" : result_text;
}

std::string edit_broadcast(CommandFields& f) {
  std::optional<std::string_view> id = f.field();
  std::string converted, keyword;
  if (!id || !convert_broadcast(f.rest(), &converted, &keyword)) return keep_trigger_result("ERROR");
  return keep_trigger_result(trigger_edit_broadcast(command_number(*id), keyword, converted));
}

// Id, encoding, keyword, action, YES/NO.
std::string edit_action(CommandFields& f) {
  std::string_view fields[5];
  int encoding;
  std::string keyword;
  if (!f.fields(fields, 5) || !encoding_of(fields[1], &encoding) || !convert_text(fields[2], encoding, &keyword))
    return keep_trigger_result("ERROR");
  return keep_trigger_result(trigger_edit_action(fields[1], fields[3], keyword, fields[4]));
}

// Id, encoding, text, groups.
std::string edit_preconf(CommandFields& f) {
  std::string_view fields[4];
  int encoding;
  std::string text;
  if (!f.fields(fields, 4) || !encoding_of(fields[1], &encoding) || !convert_text(fields[2], encoding, &text))
    return keep_trigger_result("ERROR");
  return keep_trigger_result(preconf_edit(command_number(fields[0]), fields[1], text, fields[3]));
}

std::string delete_record(CommandFields& f, std::string (*operation)(int)) {
  std::optional<std::string_view> id = f.field();
  if (!id) return result_text;
  return keep_trigger_result(operation(command_number(*id)));
}

std::string refused(CommandFields&) { return "ERROR"; }

template <std::size_t N>
std::string dispatch_sub_object(CommandFields& f, const CommandEntry (&table)[N], const std::string& missing) {
  std::optional<std::string_view> sub = f.word();
  if (!sub) return missing;
  CommandHandler handler = find_handler(table, *sub);
  return handler ? handler(f) : "ERROR";
}

}  // namespace

std::string get_trigger(CommandFields& f) {
  std::optional<std::string_view> sub = f.field();
  if (!sub) return result_text;
  if (*sub == "sms") return kTriggerBroadcastFile;
  if (*sub == "ctrl_data") return kTriggerCtrlFile;
  if (*sub == "preconf_sms") return kPreconfSmsFile;
  if (*sub == "auth-list") return kAuthenticateListFile;
  return "ERROR";
}

std::string count_trigger_records(CommandFields& f) {
  std::optional<std::string_view> sub = f.field();
  std::string count;
  if (sub && *sub == "sms") {
    count = trigger_count_records(kTriggerBroadcastFile);
  } else if (sub && *sub == "preconf_sms") {
    count = trigger_count_records(kPreconfSmsFile);
  } else if (sub && *sub == "ctrl_data") {
    count = "5";  // one record per action, provided with the appliance
  } else {
    return "ERROR";
  }
  set_result_text(count.c_str());
  return result_text;
}

std::string add_trigger(CommandFields& f) {
  static const CommandEntry table[] = {
      {"sms", add_broadcast},
      {"preconf_sms", add_preconf},
      {"auth-list", [](CommandFields& g) { return each_sender(g, auth_sender_add); }},
      {"ctrl_data", refused},  // the action records are only edited
  };
  return dispatch_sub_object(f, table, result_text);
}

std::string del_trigger(CommandFields& f) {
  static const CommandEntry table[] = {
      {"sms", [](CommandFields& g) { return delete_record(g, trigger_delete_broadcast); }},
      {"preconf_sms", [](CommandFields& g) { return delete_record(g, preconf_delete); }},
      {"auth-list", [](CommandFields& g) { return each_sender(g, auth_sender_delete); }},
  };
  return dispatch_sub_object(f, table, result_text);
}

// The reply is "ERROR: " and the store's answer, "ERROR: SUCCESS" included:
// the web interface reads the answer after that prefix.
std::string edit_trigger(CommandFields& f) {
  static const CommandEntry table[] = {
      {"sms", edit_broadcast},
      {"ctrl_data", edit_action},
      {"preconf_sms", edit_preconf},
  };
  std::string answer = dispatch_sub_object(f, table, "ERROR");
  std::string reply = "ERROR: " + answer;
  std::fprintf(stderr, "retval:%s\n", reply.c_str());
  return reply;
}
