// Dispatch of a stored broadcast row: the rebuilt broadcast request becomes
// the broadcast object, and the broadcast trigger makes its job.
#pragma once

#include "msgcore/jobs/pending_row.h"

enum class BroadcastDispatch {
  handed,    // a job went to mdmlink or the http-client
  dropped,   // nothing went out; the row is deleted
  keep_row,  // the rebuilt file cannot be opened: the row stays for the next attempt
};

BroadcastDispatch dispatch_broadcast(const PendingRow& row, int for_http_client);
