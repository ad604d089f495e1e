// What the other subsystems hand to the triggers: the pending-job dispatch
// runs stored broadcasts through the broadcast trigger, and the address book
// tells the trigger store when a group got a new name.
#pragma once

// Called once at start-up.
void install_trigger_hooks();
