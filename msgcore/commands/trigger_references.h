// Keeping the trigger configuration in step with the address book: the
// authorised senders and the contact and group references of the trigger
// records follow every deletion and rename of a contact, and every deletion of
// a group, made by a command (a group's rename reaches the store through the
// address book's rename hook).
#pragma once

#include <string_view>

void forget_contact_in_triggers(std::string_view name, std::string_view number);
void rename_contact_in_triggers(std::string_view old_name, std::string_view old_number,
                                std::string_view new_name, std::string_view new_number);
void forget_group_in_triggers(std::string_view group_name);
