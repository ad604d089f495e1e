// Orders to the modem processes: a new signal-strength command, a reset.
#include <cstdio>
#include <string>

#include "msgcore/commands/command_handlers.h"
#include "msgcore/commands/outside_messages.h"
#include "msgcore/core/sockets.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/core/state.h"

static constexpr const char* kSource = "Parse_Cgi";

namespace {

constexpr std::size_t kSignalCommandWidth = 49;  // what the modem process keeps

bool served_modem(int modem_number) { return modem_number >= 1 && modem_number <= g_srv.modem_count; }

// One AT command for the modem's own line: "AT" first, visible characters
// only, so that nothing can end the line and start another command.
bool usable_at_command(std::string_view command) {
  if (command.size() < 2 || command.size() > kSignalCommandWidth) return false;
  if ((command[0] != 'A' && command[0] != 'a') || (command[1] != 'T' && command[1] != 't')) return false;
  for (char c : command)
    if (c <= ' ' || c > '~') return false;
  return true;
}

}  // namespace

// Word, AT command, [word], modem number.
std::string add_modem(CommandFields& f) {
  std::optional<std::string_view> word = f.word(), command;
  if (word) command = f.word();
  if (!command) return "ERROR";
  std::string_view number = f.rest();
  if (f.word()) number = f.rest();
  const int modem = command_number(number);
  if (!usable_at_command(*command) || !served_modem(modem)) {
    SLOG_D(3, "Signal strength command refused: [%.*s] for modem %d", static_cast<int>(command->size()),
           command->data(), modem);
    return "ERROR";
  }
  const std::string at(*command);
  notify_signal_listener(("set signal_strength_cmd " + std::to_string(modem) + " " + at).c_str());
  return send_cmd_to_mdmlink(("cmd signal_strength_cmd " + at).c_str(), modem);
}

std::string modem_reset(CommandFields& f) {
  const int modem = command_number(f.rest());
  if (!served_modem(modem)) {
    SLOG_D(3, "No modem %d to reset", modem);
    return "ERROR";
  }
  return send_cmd_to_mdmlink("cmd reset_modem", modem);
}
