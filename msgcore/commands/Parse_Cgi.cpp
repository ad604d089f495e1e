// The dispatcher: the verb, then the object, each compared exactly with the
// tables below in their order; the handler takes its own fields.
#include "msgcore/commands/Parse_Cgi.h"

#include <string_view>

#include "msgcore/addressbook/addressbook.h"
#include "msgcore/commands/command_handlers.h"
#include "msgcore/commands/response_file.h"
#include "msgcore/core/srvlog.h"

static constexpr const char* kSource = "Parse_Cgi";

namespace {

// Names are compared whole, so "group" and "groups" are separate rows and the row order does not
// change the result. Each verb has its own table: "modem", for one, is an object of add-sms alone.
constexpr CommandEntry kGetObjects[] = {
    {"phone_book", get_phone_book},
    {"total-entries", get_total_entries},
    {"phone_number", get_phone_number},
    {"groups", get_groups},
    {"group", get_group},
    {"international-dialing", get_international_dialing},
    {"trigger", get_trigger},
};

constexpr CommandEntry kAddObjects[] = {
    {"phone_book", add_phone_book},
    {"groups", add_groups},
    {"group", add_group},
    {"international-dialing", add_international_dialing},
    {"modem", add_modem},
    {"trigger", add_trigger},
};

constexpr CommandEntry kDelObjects[] = {
    {"phone_book", del_phone_book},
    {"group", del_group},
    {"groups", del_groups},
    {"trigger", del_trigger},
};

constexpr CommandEntry kEditObjects[] = {
    {"phone_book", edit_phone_book},
    {"groups", edit_groups},
    {"trigger", edit_trigger},
};

// The object word and its handler; a missing object is answered `missing`.
template <std::size_t N>
std::string dispatch_object(CommandFields& f, const CommandEntry (&objects)[N], const std::string& missing) {
  // With "phone_book x^|^" left, this takes "phone_book" and the handler starts at "x^|^". A last
  // word with no space after it counts as missing.
  std::optional<std::string_view> object = f.word();
  if (!object) return missing;
  if (CommandHandler handler = find_handler(objects, *object)) return handler(f);
  // The view is not NUL-terminated at its end, so its length has to bound what is printed.
  SLOG_D(4, "Unknown object: [%.*s]", static_cast<int>(object->size()), object->data());
  return "ERROR";
}

std::string parse_get_sms(CommandFields& f) {
  // The response is begun before the object is even looked up, and the reply is held in a local so
  // that end_response() runs after the handler, also when the object is missing or unknown.
  begin_response();
  std::string reply = dispatch_object(f, kGetObjects, result_text);
  end_response();
  return reply;
}
std::string parse_add_sms(CommandFields& f) { return dispatch_object(f, kAddObjects, result_text); }
std::string parse_del_sms(CommandFields& f) { return dispatch_object(f, kDelObjects, result_text); }
// A missing object gives "ERROR" here, where add-sms and del-sms answer with the text that parse()
// set.
std::string parse_edit_sms(CommandFields& f) { return dispatch_object(f, kEditObjects, "ERROR"); }

std::string save_address_book(CommandFields&) { return addrbook_save(); }

constexpr CommandEntry kVerbs[] = {
    {"get-sms", parse_get_sms},
    {"add-sms", parse_add_sms},
    {"del-sms", parse_del_sms},
    {"edit-sms", parse_edit_sms},
    {"save-address-book", save_address_book},
    {"sort-address-book", sort_address_book},
    {"sms-modem-reset", modem_reset},
    {"sms-jobs-cancel", jobs_cancel},
    {"set-sms-http", set_sms_http},
};

}  // namespace

// The command must be a non-null, NUL-terminated text that stays in place until the handler
// returns, because the fields and every token are views into it.
std::string parse(const char* command) {
  // Set before any token is taken: a command without a space, even a bare "save-address-book", is
  // answered with this text.
  set_result_text("Invalid String to Parse");
  CommandFields f(command);
  std::optional<std::string_view> verb = f.word();
  if (!verb) return result_text;
  if (CommandHandler handler = find_handler(kVerbs, *verb)) return handler(f);
  SLOG_D(4, "Unknown command: [%.*s]", static_cast<int>(verb->size()), verb->data());
  return "ERROR";
}
