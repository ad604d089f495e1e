// smsctl settings: the settings the web interface changes through the
// server's commands (international dialing, the non-polling HTTP delivery,
// the modem's signal-strength command) and its orders to the modem process
// and the job store (reset the modem, cancel stored jobs).
#include <cstdio>
#include <string>

#include <sstream>

#include "tools/common/files.h"
#include "tools/smsctl/actions.h"
#include "tools/smsctl/command_fields.h"
#include "tools/smsctl/json.h"

namespace {

using smsctl::fields;

// Read directly by show for the HTTP values; set changes them through server commands and does not
// write this file.
constexpr const char* kHttpServerConf = "/var/config/http_server_conf";

constexpr const char* kHelp =
    "Usage: smsctl settings ACTION [OPTIONS] [ARGUMENTS]\n"
    "\n"
    "Actions:\n"
    "  show                         international dialing, its digits, and the\n"
    "                               non-polling HTTP delivery (on or off, time-out)\n"
    "  set dialing enable|disable   international dialing on or off (off also sets\n"
    "                               the digits to 0)\n"
    "  set max-digits N             the digits of an international number (0-49)\n"
    "  set http-status enable|disable\n"
    "                               non-polling HTTP delivery on or off (starts or\n"
    "                               stops the http client)\n"
    "  set http-timeout SECONDS     the http client's time-out (1-86400)\n"
    "  set signal-command AT... [--modem N]\n"
    "                               the AT command of the modem's signal readings\n"
    "  reset-modem [--modem N]      reset the modem\n"
    "  cancel-jobs 1|2|3|all        delete the jobs stored in the job database with\n"
    "                               that priority, or all of them\n"
    "\n"
    "N: the modem number, counted from 1 (default 1). Every value is checked before\n"
    "anything is sent. The modem orders are not answered by the modem process:\n"
    "\"done\" means the server passed them on.\n"
    "\n"
    "Exit status 0 done, 1 the server refused (its reply on stderr) or did not\n"
    "answer, 2 usage error.\n";

// One answer of "get-sms international-dialing".
bool dialing_value(const smsctl::Invocation& call, const char* field, std::string* value) {
  smsctl::ServerReply r;
  if (!smsctl::ask(call, "get-sms international-dialing " + fields({field}), &r)) return false;
  *value = r.reply;
  return true;
}

// The value of the file's last "key=" line; "" when there is none.
std::string http_value(const std::string& key) {
  std::string content, value;
  tools::read_logical_file(kHttpServerConf, &content);
  std::istringstream in(content);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, key.size() + 1, key + "=") == 0) value = line.substr(key.size() + 1);
  // Cuts at the first blank, tab or carriage return: "enable \r" gives "enable". Without any of
  // them find_first_of returns npos and the whole value stays.
  return value.substr(0, value.find_first_of(" \t\r"));
}

// Collects two answers from the server and two values from the configuration file before it
// prints, so a failed question gives status 1 and no half-filled output. An ERROR answer is
// different: that value is shown as unknown, or null in JSON, and the status stays 0.
int show(smsctl::Invocation& call, const std::vector<std::string>&) {
  std::string dialing, digits;
  if (!dialing_value(call, "dialing", &dialing) || !dialing_value(call, "max-digits", &digits)) return 1;
  const bool known = dialing.compare(0, 5, "ERROR") != 0;
  const std::string status = http_value("status"), timeout = http_value("timeout");
  if (call.context.json) {
    smsctl::JsonObject o;
    // The server answers this field in the manner of a web form's check box: "checked" means on,
    // and any other answer that is not an ERROR counts as off.
    if (known) o.boolean("international_dialing", dialing == "checked");
    else o.null("international_dialing");
    if (digits.compare(0, 5, "ERROR") != 0) o.text("max_digits", digits);
    else o.null("max_digits");
    // JSON passes the file's status on as it stands and puts "disable" for a missing one; a
    // missing time-out becomes an empty string. The plain output below calls everything but
    // "enable" disabled.
    o.text("http_status", status.empty() ? "disable" : status).text("http_timeout", timeout);
    std::printf("%s\n", o.str().c_str());
    return 0;
  }
  // The temporary strings behind these c_str() calls live until the end of the printf statement,
  // so the pointers are still valid while it prints.
  std::printf("international dialing  %s\n", !known ? ("unknown (the server: " + dialing + ")").c_str()
                                              : dialing == "checked" ? "enabled" : "disabled");
  std::printf("max digits             %s\n",
              digits.compare(0, 5, "ERROR") == 0 ? ("unknown (the server: " + digits + ")").c_str() : digits.c_str());
  std::printf("http delivery          %s\n", status == "enable" ? "enabled (non-polling)" : "disabled (polling)");
  std::printf("http time-out          %s\n", timeout.empty() ? "not set" : (timeout + " s").c_str());
  return 0;
}

// Puts the modem number in *modem, "1" when the option is absent, and returns why it is unusable
// or "" when it is from 1 to 8. *modem is filled in even on a refusal, so callers must look at the
// result first.
std::string check_modem(const smsctl::Invocation& call, std::string* modem) {
  *modem = call.args.get("--modem", "1");
  std::string why = smsctl::check_whole_number(*modem, 1, 8);
  return why.empty() ? "" : "--modem: " + why;
}

std::string check_choice(const std::string& value) {
  return value == "enable" || value == "disable" ? "" : "'" + value + "' is not enable or disable";
}

// Returns "" for a usable command, otherwise the reason. Blanks are refused because set puts the
// value unquoted between blanks in the server command, where a second word would shift the modem
// number behind it.
std::string check_at_command(const std::string& command) {
  bool visible = !command.empty();
  // The range runs from '!' to '~'. Bytes above 127 fail whether char is signed or not: they are
  // negative in one case and greater than '~' in the other.
  for (char c : command) visible = visible && c > ' ' && c <= '~';
  // The size test stands first so that command[0] and command[1] are read only when both exist.
  // "AT" alone passes, and so does "at+csq", as either letter case is accepted.
  if (command.size() < 2 || command.size() > 49 || (command[0] != 'A' && command[0] != 'a') ||
      (command[1] != 'T' && command[1] != 't') || !visible)
    return "'" + command + "' is not an AT command (\"AT\" first, visible characters only, at most 49)";
  return "";
}

// Each branch checks the value and builds the server command for its key; one shared end then
// refuses or sends. The command may be built from a bad value, but it goes out only when why is
// empty, so a new branch must set both. The action table guarantees the two arguments read here.
int set(smsctl::Invocation& call, const std::vector<std::string>& args) {
  const std::string& key = args[0];
  const std::string& value = args[1];
  // The table allows --modem for set as a whole, though only signal-command uses it; refusing it
  // here keeps the option from being silently ignored.
  if (key != "signal-command" && call.args.has("--modem"))
    return call.usage_error("option '--modem' does not apply to 'set " + key + "'");
  std::string why, command;
  if (key == "dialing") {
    why = check_choice(value);
    command = "add-sms international-dialing " + fields({"dialing", value});
  } else if (key == "max-digits") {
    why = smsctl::check_whole_number(value, 0, 49);
    command = "add-sms international-dialing " + fields({"max-digits", value});
  } else if (key == "http-status") {
    why = check_choice(value);
    command = "set-sms-http set-sms-status " + value + " ";
  } else if (key == "http-timeout") {
    why = smsctl::check_whole_number(value, 1, 86400);
    command = "set-sms-http set-sms-timer " + value + " ";
  } else if (key == "signal-command") {
    std::string modem;
    why = check_at_command(value);
    // The modem is checked only after the AT command has passed, so the first problem is the one
    // reported. "set signal-command AT+CSQ --modem 2" sends "add-sms modem signal_strength_cmd
    // AT+CSQ 2".
    if (why.empty()) why = check_modem(call, &modem);
    command = "add-sms modem signal_strength_cmd " + value + " " + modem;
  } else {
    return call.usage_error("unknown setting '" + key +
                            "' (dialing, max-digits, http-status, http-timeout, signal-command)");
  }
  // The key goes before the reason, so a bad modem number reads "signal-command: --modem: ...".
  if (!why.empty()) return call.usage_error(key + ": " + why);
  return smsctl::send_change(call, command, key + " set to " + value);
}

// The message says "is being reset" because a good reply covers only the server's acceptance of
// the order, not the end of the reset.
int reset_modem(smsctl::Invocation& call, const std::vector<std::string>&) {
  std::string modem;
  std::string why = check_modem(call, &modem);
  if (!why.empty()) return call.usage_error(why);
  return smsctl::send_change(call, "sms-modem-reset " + modem, "modem " + modem + " is being reset");
}

// Takes a priority or the word all; anything else is a usage error and nothing is sent.
int cancel_jobs(smsctl::Invocation& call, const std::vector<std::string>& args) {
  const std::string& which = args[0];
  if (which != "all" && !smsctl::check_priority(which).empty())
    return call.usage_error(smsctl::check_priority(which) + ", or all");
  // The server's word for all priorities is 0: "all" sends "sms-jobs-cancel 0" and "2" sends
  // "sms-jobs-cancel 2". A typed 0 is not the documented way to ask for this.
  return smsctl::send_change(call, "sms-jobs-cancel " + (which == "all" ? std::string("0") : which),
                             which == "all" ? "every stored job is cancelled"
                                            : "the stored jobs of priority " + which + " are cancelled");
}

int run_settings(smsctl::Invocation& call) {
  // Each row gives the options an action accepts and its least and most arguments. set and
  // cancel_jobs index args without a size test, so their minimum of 2 and 1 must stay.
  static const std::vector<smsctl::Action> actions = {
      {"show", "", {}, show, 0, 0},
      {"set", "a setting and its VALUE", {"--modem"}, set, 2, 2},
      {"reset-modem", "", {"--modem"}, reset_modem, 0, 0},
      {"cancel-jobs", "a priority (1, 2, 3) or all", {}, cancel_jobs, 1, 1},
  };
  return smsctl::run_action(call, actions);
}

// --modem is declared here with its value name N for the whole subcommand; the rows above then say
// which actions take it.
const smsctl::Registration registration({"settings", "settings and orders: show, set, reset-modem, cancel-jobs", kHelp,
                                          {{"--modem", "N"}}, run_settings});

}  // namespace
