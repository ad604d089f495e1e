// The recipients of a send request: its numbers, contact names, groups,
// "__ALL__" and "__GALL__" expanded through the address book into the job's
// recipient set, and each item as the request named it for the outbox record.
#pragma once

#include "msgcore/addressbook/recipient_set.h"
#include "msgcore/jobs/job_query.h"
#include "msgcore/jobs/outbox_record.h"

// For an API request (api true) a contact name or group that does not exist
// raises g_srv.missing_recipient. Numbers given literally are added last,
// without the address book's limit. False when the request must be
// abandoned (the name lookup file cannot be used).
bool expand_recipients(const JobQuery& query, bool api, recipient_set* set, OutboxRecord* outbox);
