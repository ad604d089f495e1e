/*
 * Connects two callbacks: broadcast_trigger itself, and a lambda that forwards a renamed group's
 * names and drops the store's status.
 */
#include "msgcore/triggers/trigger_hooks.h"

#include "msgcore/addressbook/groups.h"
#include "msgcore/jobs/broadcast_request.h"
#include "msgcore/triggers/broadcast_trigger.h"
#include "msgcore/triggers/trigger_store.h"

void install_trigger_hooks() {
  set_broadcast_trigger(broadcast_trigger);
  set_group_rename_hook([](const std::string& old_name, const std::string& new_name) {
    trigger_store_rename_group(old_name, new_name);
  });
}
