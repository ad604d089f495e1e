// Incoming message processing: received messages, job reports and API trigger requests.
#pragma once

// record: the 400-byte message record; source TRIGGER_FROM_MDMLINK or
// TRIGGER_FROM_GUI. Returns the action number (7: nothing done).
int message_processor(char* record, int source);
