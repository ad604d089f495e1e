// Send-request handling: "send-sms" commands, from request file to job file.
#pragma once

// 0 when the command is not a trigger request; 1 when it was one (dealt with).
int api_ProcessTrigs(const char* command);
// 1 when the request file was rewritten into its packed form, else 0.
int create_jobfile_to_mdmlink(const char* command);
// Builds the job and hands it to mdmlink (sets dispatch_busy); 0.
int send_job_to_mdmlink_handler(const char* command);
// Writes the job file and the outbox record; flag 1 when the job goes to the http-client.
void send_sms_handler(const char* command, int flag);
