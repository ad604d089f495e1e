// The object of each action, read from the text after the trigger name.
#pragma once

#include <string>

#include "msgcore/triggers/action_object.h"
#include "msgcore/triggers/message_record.h"

// Fills the object of the action and returns the action it leads to (7 when
// the text does not give what the action needs). rest: the text after the
// trigger name, from its separator on; entry: the trigger entry ("" when none).
int build_action_object(int action, const std::string& entry, const std::string& rest, int source,
                        MessageFields* m, ActionObject* o);
