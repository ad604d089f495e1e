// Pending-job dispatch: the next stored job to mdmlink or to the http-client.
#pragma once

// for_http_client: 1 when the http-client asks ("LB_OK"), 0 when mdmlink is ready.
void create_job_from_pending_jobs(int for_http_client);
// 2: "NOJOBS"; otherwise the API flag of the job file name sent.
void notify_http_client(int kind);
