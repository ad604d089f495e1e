// The trigger configuration store: four files under /var/config, each a
// sequence of length-prefixed records of "^|^"-ended fields, read whole and
// rewritten whole through /var/run/temp_file.
//
// Replies are the texts the web interface shows: "SUCCESS", "ERROR" or an
// "ERROR:..." reason (the command dispatcher copies them into its trigger
// reply buffer). Record numbers count from 1.
#pragma once

#include <string>
#include <string_view>

constexpr const char* kTriggerBroadcastFile = "/var/config/trigger_broadcast";
constexpr const char* kTriggerCtrlFile = "/var/config/trigger_ctrl";
constexpr const char* kPreconfSmsFile = "/var/config/preconf_sms";
constexpr const char* kAuthenticateListFile = "/var/config/authenticate_list";
constexpr const char* kTriggerTempFile = "/var/run/temp_file";

// The number of records of a store file as decimal text; "ERROR" when the
// file cannot be opened.
std::string trigger_count_records(const char* path);

// Broadcast triggers. content: the record's fields without the leading "^|^".
std::string trigger_add_broadcast(std::string_view keyword, std::string_view content);
std::string trigger_edit_broadcast(int record, std::string_view keyword, std::string_view content);
std::string trigger_delete_broadcast(int record);

// Preconfigured messages.
std::string preconf_add(std::string_view encoding_field, std::string_view text,
                        std::string_view groups);
std::string preconf_edit(int record, std::string_view encoding_field, std::string_view text,
                         std::string_view groups);
std::string preconf_delete(int record);

// Action triggers: the record of the action (given by label or by name) is
// edited in place. "ERROR" also when the file has no record of that action.
std::string trigger_edit_action(std::string_view encoding_field, std::string_view action,
                                std::string_view keyword, std::string_view yes_no);
// The action name of a label the web interface shows ("Delete a Group" ->
// "DELGROUP"); any other text is returned as it is.
std::string_view action_name_of_label(std::string_view action);

// Authorised senders of action triggers.
std::string auth_sender_add(std::string_view name, std::string_view number);
std::string auth_sender_delete(std::string_view name, std::string_view number);

// Reference updates after an address-book edit or deletion (remove: drop the
// reference instead of replacing it). A contact reference is the name, "]|[",
// the number and "]|["; names compare without regard to case, numbers
// exactly, group names without regard to case. A broadcast trigger whose
// last listed sender goes keeps its "YES": the empty list refuses everybody.
// 1, or -1 when a file cannot be opened.
int trigger_update_contact_reference(std::string_view old_reference,
                                     std::string_view new_reference, bool remove);
// 0, or -1 when a file cannot be opened.
int trigger_update_group_reference(std::string_view old_group, std::string_view new_group,
                                   bool remove);
// 0, or -1 when a file cannot be opened.
int preconf_update_group_reference(std::string_view old_group, std::string_view new_group,
                                   bool remove);

// The two group updates together, for a group of the address book renamed or
// deleted: 0, or -1 when either file could not be updated.
int trigger_store_rename_group(std::string_view old_group, std::string_view new_group);
int trigger_store_forget_group(std::string_view group);
// A contact deleted from the address book: no longer an authorised sender of
// action triggers, nor listed as a sender of any broadcast trigger.
void trigger_store_forget_contact(std::string_view name, std::string_view number);
