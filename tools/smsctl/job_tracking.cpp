/*
 * Follows a message from outside the command port, by looking directly at the job files and at the
 * API's status file. prepare_api_status gives an id a blank record before the message is
 * submitted, and read_api_status looks the same record up afterwards. Both find it by its distance
 * from the id of the first record, so they depend on the records staying consecutive. A status has
 * a meaning only once the record is marked as changed; the last two functions then put it into
 * words and tell whether to go on waiting.
 */
#include "tools/smsctl/job_tracking.h"

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/platform.h"
#include "tools/common/files.h"

namespace smsctl {
namespace {

constexpr const char* kJobPrefix = "smsjob";
constexpr const char* kApiStatusFile = "/var/config/api_stat.st";
constexpr long kRecordSize = 72;
constexpr long kHeaderSize = 4;
constexpr long kTimeOffset = 8, kTimeSize = 44;

// Copies the bytes because the offset need not be aligned for a 32-bit read. The value is in the
// machine's byte order, and the caller must have made sure that four bytes exist at the offset.
uint32_t word_at(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

}  // namespace

// A directory that cannot be opened gives an empty set, which looks the same as no waiting jobs.
std::set<std::string> job_files() {
  std::set<std::string> names;
  DIR* dir = ::opendir(platform::real_path("/tmp").c_str());
  if (dir == nullptr) return names;
  while (struct dirent* e = ::readdir(dir)) {
    if (std::strncmp(e->d_name, kJobPrefix, std::strlen(kJobPrefix)) == 0) names.insert(std::string("/tmp/") + e->d_name);
  }
  ::closedir(dir);
  return names;
}

bool job_file_recipients(const std::string& logical, int32_t* count) {
  std::string bytes;
  if (!tools::read_logical_file(logical, &bytes) || bytes.size() < 4) return false;
  *count = static_cast<int32_t>(word_at(bytes, 0));
  return true;
}

ApiStatus read_api_status(uint32_t id) {
  ApiStatus s;
  std::string bytes;
  if (!tools::read_logical_file(kApiStatusFile, &bytes)) return s;
  if (bytes.size() < static_cast<size_t>(kHeaderSize + kRecordSize)) return s;
  uint32_t base = word_at(bytes, kHeaderSize);
  // The ids are unsigned, so without this test a smaller id would wrap round to a huge distance.
  if (id < base) return s;
  // With a first id of 100, id 102 lies at 4 + 72 * 2 = 148.
  size_t at = kHeaderSize + kRecordSize * static_cast<size_t>(id - base);
  if (at + kRecordSize > bytes.size() || word_at(bytes, at) != id) return s;
  s.located = true;
  uint16_t word = 0;
  std::memcpy(&word, bytes.data() + at + 4, 2);
  // The low six bits are dropped: a word of 0x0080 gives status 2.
  s.status = word >> 6;
  for (long i = 0; i < kTimeSize; ++i) s.changed |= bytes[at + kTimeOffset + i] != 0;
  return s;
}

std::string prepare_api_status(uint32_t id) {
  FILE* f = platform::fopen(kApiStatusFile, "r+b");
  // Mode "w+b" empties a file, so it is tried only after opening the existing one has failed.
  if (f == nullptr) f = platform::fopen(kApiStatusFile, "w+b");
  if (f == nullptr) return std::string("cannot open ") + kApiStatusFile;
  std::string bytes;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  uint32_t base = id;
  if (bytes.size() >= static_cast<size_t>(kHeaderSize + kRecordSize)) {
    base = word_at(bytes, kHeaderSize);
  } else {
    // Less than one full record holds no usable first id. The content is dropped and this id
    // becomes the first record.
    bytes.assign(kHeaderSize, '\0');
  }
  if (id < base) {
    std::fclose(f);
    return "message id " + std::to_string(id) + " lies below the first record of " + kApiStatusFile + " (id " +
           std::to_string(base) + "): the server would record no status";
  }
  // Records between the end of the file and the id get their ids, as the API
  // side keeps them consecutive.
  const size_t want = kHeaderSize + kRecordSize * (static_cast<size_t>(id - base) + 1);
  if (bytes.size() < want) bytes.resize(want, '\0');
  // With first id 100, one record present and id 102, the file grows to 220 bytes and records 101
  // and 102 get their ids. The wanted record is cleared first, which also zeroes its id and lets
  // the next line set it again. Other records that have an id keep their content.
  for (size_t at = kHeaderSize; at + kRecordSize <= want; at += kRecordSize) {
    uint32_t rid = base + static_cast<uint32_t>((at - kHeaderSize) / kRecordSize);
    if (rid == id) std::memset(&bytes[at], 0, kRecordSize);
    if (word_at(bytes, at) == 0) std::memcpy(&bytes[at], &rid, 4);
  }
  bool ok = std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed even after a failed write, and an error while
  // flushing counts too.
  ok = std::fclose(f) == 0 && ok;
  return ok ? "" : std::string("cannot write ") + kApiStatusFile;
}

std::string api_status_words(unsigned status) {
  switch (status) {
    case 0: return "sent";
    case 1: return "done with errors";
    case 2: return "taken by the server, handed to mdmlink";
    case 4: return "error: the job could not be loaded or sent";
    case 6: return "taken by the http client";
    case 7: return "the http client reported an error";
    case 8: return "delivered through other units";
    case 606: return "refused: a contact or group of the request does not exist";
    case 608: return "refused: the job database is full";
    case 610: return "refused: the action trigger was not carried out";
    case 611: return "refused: the broadcast trigger was not carried out";
    default: return "final state " + std::to_string(status);
  }
}

// A freshly prepared record has status 0, which counts as final here and reads as "sent" above, so
// callers must look at changed first.
bool api_status_final(unsigned status) { return status != 2; }

}  // namespace smsctl
