// Job reports of mdmlink ("api <job id> <state>") recorded as API statuses.
#pragma once

// Records the state for the job; state 0 (Done) also becomes "last-done" in
// /var/config/api.conf. A state of -1 records nothing.
void api_job_report(unsigned int job_id, int state);
// "api <id> <state>": true with the parts when the record is a job report.
bool parse_job_report(const char* record, unsigned int* job_id, int* state);
