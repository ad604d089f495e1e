// Finding the configured trigger of a message's first word.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Searches /var/config/trigger_ctrl, then /var/config/trigger_broadcast, for
// the first record whose keyword begins with the trigger name (letters
// without regard to case) among the records of the message's coding (coding
// 2: every encoding of 2 or more; above 2: every record). The entry:
//   action trigger:    "<action>^|^<YES/NO>^|^<encoding>"
//   broadcast trigger: "TRIGGERSMS^|^<encoding>^|^<priority>^|^<text>^|^
//                       <groups>^|^<YES/NO>^|^<senders>^|^"
// An empty trigger name matches nothing.
std::optional<std::string> get_trigger_entry_from_file(std::string_view trigger_name, int coding);

// The encoding number of an encoding field "enc=<n>" (0 when there is none).
int encoding_number(std::string_view encoding_field);
