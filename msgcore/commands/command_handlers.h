// The handlers of the dispatcher's verb and object tables. Each takes the
// command's remaining tokens and returns the reply.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "msgcore/commands/command_tokens.h"

using CommandHandler = std::string (*)(CommandFields&);

// A row of a verb, object or sub-object table.
struct CommandEntry {
  std::string_view name;
  CommandHandler handler;
};

// The handler of the row named exactly `name`, or nullptr.
template <std::size_t N>
CommandHandler find_handler(const CommandEntry (&table)[N], std::string_view name) {
  for (const CommandEntry& row : table)
    if (row.name == name) return row.handler;
  return nullptr;
}

// Address book entries.
std::string get_phone_book(CommandFields& f);
std::string get_phone_number(CommandFields& f);
std::string get_total_entries(CommandFields& f);
std::string add_phone_book(CommandFields& f);
std::string del_phone_book(CommandFields& f);
std::string edit_phone_book(CommandFields& f);
std::string sort_address_book(CommandFields& f);

// Groups.
std::string get_groups(CommandFields& f);
std::string get_group(CommandFields& f);
std::string add_groups(CommandFields& f);
std::string add_group(CommandFields& f);
std::string del_group(CommandFields& f);
std::string del_groups(CommandFields& f);
std::string edit_groups(CommandFields& f);

// Trigger configuration.
std::string get_trigger(CommandFields& f);
std::string count_trigger_records(CommandFields& f);  // after "total-entries trigger^|^"
std::string add_trigger(CommandFields& f);
std::string del_trigger(CommandFields& f);
std::string edit_trigger(CommandFields& f);

// Settings and orders to the modems and the http-client.
std::string get_international_dialing(CommandFields& f);
std::string add_international_dialing(CommandFields& f);
std::string add_modem(CommandFields& f);
std::string modem_reset(CommandFields& f);
std::string jobs_cancel(CommandFields& f);
std::string set_sms_http(CommandFields& f);
