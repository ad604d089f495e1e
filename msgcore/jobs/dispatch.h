// Pending-job dispatch: the next stored job to mdmlink or to the http-client.
#pragma once

#include "msgcore/jobs/pending_row.h"

// for_http_client: 1 when the http-client asks ("LB_OK"), 0 when mdmlink is ready.
void create_job_from_pending_jobs(int for_http_client);
// To the http-client on port 20208: 2 sends "NOJOBS" (7 bytes, with its NUL);
// otherwise the job file just made, as the 100-byte name buffer (API flag 0)
// or as "<name>api" with its NUL (API flag 1).
void notify_http_client(int kind);
// Deletes a stored row; true (and counted) when one went.
bool delete_pending_row(const PendingRow& row);
