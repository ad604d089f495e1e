/*
 * Splits a command line into its request fields and decides whether the file it names may be
 * taken. parse_send_command works on the text alone and does not judge the path;
 * check_request_file applies the rules of request_path_refusal first and looks at the file system
 * only when they pass.
 */
#include "msgcore/jobs/send_command.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstring>

#include "common/platform.h"
#include "msgcore/jobs/utilities.h"

namespace {

const char* const kRequestDirs[] = {"/tmp/", "/var/tmp/"};

}  // namespace

bool parse_send_command(const char* command, SendCommand* out) {
  *out = SendCommand{};
  const char* space = command != nullptr ? std::strchr(command, ' ') : nullptr;
  if (space == nullptr) return false;
  const char* start = space + 1;
  // "send-sms api /tmp/x-7-1-3" gives the request "api /tmp/x-7-1-3", the path "/tmp/x-7-1-3", job
  // id 7, modem index 1 and priority 3.
  out->request.assign(start, std::strcspn(start, "\r\n"));
  if (out->request.empty()) return false;
  out->api = out->request.compare(0, 4, "api ") == 0;
  out->path = out->api ? out->request.substr(4) : out->request;
  // Fields absent from the name keep the defaults set by the reset above; an absent id gives 0.
  out->job_id = job_name_fields(out->path.c_str(), &out->modem_index, &out->priority);
  return true;
}

std::string request_path_refusal(const std::string& path) {
  if (path.size() > kMaxRequestPath) return "path longer than " + std::to_string(kMaxRequestPath) + " characters";
  if (path.find("..") != std::string::npos) return "path with \"..\"";
  for (const char* dir : kRequestDirs) {
    const size_t n = std::strlen(dir);
    if (path.compare(0, n, dir) != 0) continue;
    std::string name = path.substr(n);
    // "/tmp/" and "/tmp/a/b" both end here and are refused.
    if (name.empty() || name.find('/') != std::string::npos) break;
    return "";
  }
  return "not a file directly in /tmp or /var/tmp";
}

RequestFile check_request_file(const std::string& path, std::string* reason) {
  *reason = request_path_refusal(path);
  if (!reason->empty()) return RequestFile::refused;
  struct stat st;
  // lstat describes a link itself; stat would follow it and the link test below could not match.
  if (::lstat(platform::real_path(path).c_str(), &st) != 0) {
    if (errno == ENOENT) return RequestFile::missing;
    *reason = std::string("cannot be looked at: ") + std::strerror(errno);
    return RequestFile::refused;
  }
  if (S_ISLNK(st.st_mode)) {
    *reason = "a symbolic link";
    return RequestFile::refused;
  }
  if (!S_ISREG(st.st_mode)) {
    *reason = "not a regular file";
    return RequestFile::refused;
  }
  return RequestFile::usable;
}
