// Placeholder until the command dispatcher is built: only "save-address-book"
// is carried out; every other command is refused.
#include <cstring>

#include "msgcore/addressbook/addressbook.h"
#include "msgcore/commands/Parse_Cgi.h"
#include "msgcore/core/srvlog.h"

static constexpr const char* kSource = "Parse_Cgi";

std::string parse(const char* command) {
  if (std::strchr(command, ' ') == nullptr) return "Invalid String to Parse";
  if (std::strncmp(command, "save-address-book ", 18) == 0) return addrbook_save();
  SLOG_D(3, "Command not carried out (not available): [%s]", command);
  return "ERROR";
}
