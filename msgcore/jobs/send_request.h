// Send-request handling: "send-sms" commands, from request file to job file.
#pragma once

#include <string>

constexpr const char* kFileToMdmlink = "/var/run/file_to_mdmlink";

// 1 when the request file was rewritten into its packed form, else 0.
int create_jobfile_to_mdmlink(const char* command);
// Builds the job and hands it to mdmlink (sets dispatch_busy); 0.
int send_job_to_mdmlink_handler(const char* command);
// Writes the job file and the outbox record and consumes the request file;
// flag 1 when the job goes to the http-client. True when a job file was written.
bool send_sms_handler(const char* command, int flag);
// "api <job file>": how an API job is announced to mdmlink (sent with its NUL).
std::string api_job_announcement();
