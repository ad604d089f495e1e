// The action of a message and its object: what getactionobject read from the
// message record, for the handler of the action to carry out.
#pragma once

#include <optional>
#include <string>

#include "msgcore/jobs/broadcast_request.h"

// Action numbers: slots of the action table.
enum TriggerAction : int {
  kActionBroadcast = 0,      // "TRIGGERSMS": broadcast_trigger
  kActionDeleteEntry = 1,    // "DELENTRY" name and number: del_entry
  kActionDeleteGroup = 2,    // "DELGROUP": del_grp
  kActionAddEntry = 3,       // "ADDENTRY": add_entry
  kActionAddGroup = 4,       // "ADDGROUP": add_grp
  kActionAddPreconf = 5,     // "ADDPRECONFSMS": add_preconf_sms
  kActionSetDate = 6,        // "TIMESETTINGS_LOOP_BACK_MSG": set_date_from_message
  kActionNone = 7,           // anything else: do_nothing
  kActionJobReport = 8,      // "api <id> <state>": api_job_report
  kActionDeleteNumber = 9,   // "DELENTRY" number only, or nothing: del_number
  kActionDeleteName = 10,    // "DELENTRY" name only: del_name
};
constexpr int kActionSlots = 11;

// Field limits of the objects.
constexpr size_t kObjectFieldMax = 50;   // names, numbers, group names
constexpr size_t kPreconfTextMax = 280;  // the text of a preconfigured message

struct ActionObject {
  int action = kActionNone;
  std::string name;            // 1, 3, 4, 9, 10
  std::string number;          // 1, 3, 4, 9
  std::string group;           // 2, 4
  std::string encoding_field;  // 5: "enc=<n>"
  std::string text;            // 5
  unsigned int job_id = 0;     // 8
  int job_state = -1;          // 8: -1 none
  std::optional<BroadcastObject> broadcast;  // 0
};

// Reads the 400-byte message record of the source (TRIGGER_FROM_MDMLINK or
// TRIGGER_FROM_GUI): the trigger, the sender check, and the object of the
// action. Sets the current modem index and user name of a received message.
ActionObject getactionobject(const char* record, int source);

// The action number of an action name (compared by prefix, in table order).
int action_of_name(const std::string& action_name);
