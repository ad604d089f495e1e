// What the other subsystems hand to the triggers: the address book tells the
// trigger store when a group got a new name.
#pragma once

// Called once at start-up.
void install_trigger_hooks();
