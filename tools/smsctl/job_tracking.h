// Following a send request through the server: the job files it writes for
// mdmlink (/tmp/smsjobXXXXXX-..., whose first word is the recipient count;
// mdmlink deletes one when its job ends) and the API's status record of a
// message id in /var/config/api_stat.st (a 4-byte header, then 72-byte records
// consecutive by id: id, status in bits 6-15 of a 16-bit word, the local time
// of the change, ...).
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace smsctl {

// The logical paths of the job files now waiting in /tmp.
std::set<std::string> job_files();
// The recipient count of a job file; false when it is gone or too short.
bool job_file_recipients(const std::string& logical, int32_t* count);

struct ApiStatus {
  bool located = false;  // the file has a record for the id
  bool changed = false;  // the server wrote it (its time is set)
  unsigned status = 0;
};
ApiStatus read_api_status(uint32_t id);
// Makes a fresh record for the id, as the API side does before it submits a
// message: the file is created when missing, extended when the id lies
// beyond its end. "" when done, else why not.
std::string prepare_api_status(uint32_t id);
// What a status value means ("sent", "a contact or group does not exist", ...).
std::string api_status_words(unsigned status);
// A status that no later report changes for a job handed to mdmlink.
bool api_status_final(unsigned status);

}  // namespace smsctl
