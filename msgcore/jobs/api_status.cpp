// The API's per-message status records in /var/config/api_stat.st, and the
// message ids that other units assigned (/var/config/api_slavemsgid_stat.st).
#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/parsing.h"
#include "common/platform.h"
#include "common/scoped_file.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/core/state.h"
#include "msgcore/jobs/utilities.h"

static constexpr const char* kSource = "utilities";

namespace {

constexpr off_t kHeaderSize = 4;
// Fields of a record by byte offset: the id at 0, the status in the upper ten bits of the 16-bit
// word at 4, the eleven time words from 8 to 51, and the report fields from 52 on. Bytes that no
// field sets stay zero.
constexpr off_t kRecordSize = 72;
constexpr int kMaxUnitEntries = 2047;

struct Record {
  unsigned char bytes[kRecordSize] = {0};
  void put32(size_t at, uint32_t v) { std::memcpy(bytes + at, &v, 4); }
  void put16(size_t at, uint16_t v) { std::memcpy(bytes + at, &v, 2); }
};

// The local time as eleven 32-bit words; the last one carries nothing.
void put_time(Record* r) {
  time_t now = platform::now_s();
  struct tm t;
  localtime_r(&now, &t);
  const int32_t words[11] = {t.tm_sec,  t.tm_min,  t.tm_hour, t.tm_mday,
                             t.tm_mon,  t.tm_year, t.tm_wday, t.tm_yday,
                             t.tm_isdst, static_cast<int32_t>(t.tm_gmtoff), 0};
  for (size_t i = 0; i < 11; ++i) r->put32(8 + 4 * i, static_cast<uint32_t>(words[i]));
}

// Written to the file just as it lies in memory: three 32-bit words, 12 bytes, no padding. A
// change of the fields or their order changes the file format.
struct UnitEntry {
  uint32_t id, address, unit_id;
};

// The entries of /var/run/slavemsgidinfo_file: "a.b.c.d:port;id;id..." per line.
std::vector<UnitEntry> read_unit_entries(unsigned int id) {
  std::vector<UnitEntry> entries;
  long size = file_size(kSlaveMsgIdInfoFile);
  if (size <= 0) return entries;
  ScopedFile info(platform::fopen(kSlaveMsgIdInfoFile, "r"));
  if (info.f == nullptr) return entries;
  // Room for the whole file as measured plus a NUL, so even a file of one single line is read in
  // one piece.
  std::vector<char> line(static_cast<size_t>(size) + 1);
  while (std::fgets(line.data(), static_cast<int>(line.size()), info.f) != nullptr) {
    char* ids = std::strchr(line.data(), ';');
    // A line without ';', or without ':' before it, ends the reading; entries gathered from
    // earlier lines are kept.
    if (ids == nullptr) break;
    *ids++ = '\0';
    char* colon = std::strchr(line.data(), ':');
    if (colon == nullptr) break;
    *colon = '\0';
    uint32_t address = inet_addr(line.data());
    for (char* piece = std::strtok(ids, ";\r\n"); piece != nullptr; piece = std::strtok(nullptr, ";\r\n")) {
      entries.push_back({id, address, static_cast<uint32_t>(std::strtoul(piece, nullptr, 10))});
    }
  }
  return entries;
}

// Appends the unit ids of the info file; sets the record's first index and count.
void record_unit_ids(unsigned int id, Record* r) {
  if (!platform::exists(kSlaveMsgIdFile)) {
    if (FILE* f = platform::fopen(kSlaveMsgIdFile, "w")) {
      const uint32_t zero[2] = {0, 0};
      std::fwrite(zero, sizeof zero, 1, f);
      std::fclose(f);
    }
  }
  std::vector<UnitEntry> entries = read_unit_entries(id);
  if (entries.empty()) return;
  int fd = platform::open(kSlaveMsgIdFile, O_RDWR);
  if (fd < 0) return;
  uint32_t header[2] = {0, 0};
  // The second header word is the number of entries in the file, and so the index of the next one
  // appended.
  if (::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header)) {
    off_t at = ::lseek(fd, 0, SEEK_END);
    size_t bytes = entries.size() * sizeof(UnitEntry);
    // The entries go in before the header is rewritten, so a failed or short write leaves the
    // count as it was. With a count of 10 and 3 new entries, the record gets first index 10 and
    // count 3, and the header becomes 13.
    if (at >= 0 && ::pwrite(fd, entries.data(), bytes, at) == static_cast<ssize_t>(bytes)) {
      r->put32(64, header[1]);
      // The count has the upper eleven bits of its 16-bit word, hence the limit of 2047; 3 entries
      // are stored as 3 << 5 = 96.
      size_t count = entries.size() > kMaxUnitEntries ? kMaxUnitEntries : entries.size();
      r->put16(68, static_cast<uint16_t>(count << 5));
      header[1] += static_cast<uint32_t>(entries.size());
      ssize_t ignored = ::pwrite(fd, header, sizeof header, 0);
      (void)ignored;
    }
  }
  ::close(fd);
}

void put_report_fields(unsigned int id, int status, Record* r) {
  // The low three bits of the value go to the top of the byte: 5 becomes 160.
  const unsigned char value_bits = static_cast<unsigned char>((g_srv.lb_report_value & 7) << 5);
  if (status == kStatusClientTook && g_srv.lb_report_mode == 0) {
    r->put32(52, g_srv.lb_report_ip);
    r->bytes[56] = value_bits;
    r->put32(60, static_cast<uint32_t>(g_srv.lb_report_count));
  } else if (status == kStatusClientTook && g_srv.lb_report_mode == 1) {
    r->bytes[56] = value_bits;
    record_unit_ids(id, r);
  } else if (status == kStatusClientForwarded) {
    record_unit_ids(id, r);
  }
}

// Position of the id's record: false when the file has no record or the id
// lies below the first one.
bool locate(int fd, unsigned int id, off_t* position) {
  // The first record's id serves as the base for all positions. With base 100, id 102 lies at 4 +
  // 72 * 2 = 148. There is no upper limit: an id past the last record gives a position at or
  // beyond the end of the file.
  uint32_t base = 0;
  if (::pread(fd, &base, sizeof base, kHeaderSize) != static_cast<ssize_t>(sizeof base)) return false;
  if (id < base) return false;
  *position = kHeaderSize + kRecordSize * static_cast<off_t>(id - base);
  return true;
}

}  // namespace

bool api_status_holds(unsigned int id, int status) {
  int fd = platform::open(kApiStatFile, O_RDONLY);
  if (fd < 0) return false;
  off_t position = 0;
  Record r;
  const bool read = locate(fd, id, &position) &&
                    ::pread(fd, r.bytes, sizeof r.bytes, position) == static_cast<ssize_t>(sizeof r.bytes);
  ::close(fd);
  uint32_t record_id = 0;
  uint16_t status_bits = 0;
  std::memcpy(&record_id, r.bytes, 4);
  std::memcpy(&status_bits, r.bytes + 4, 2);
  // Comparing the stored id rejects a zero-filled gap between records. Status 5 is stored as 320
  // and shifted back to 5 here.
  return read && record_id == id && (status_bits >> 6) == (status & 0x3FF);
}

int api_change_status(unsigned int id, int status) {
  SLOG_D(5, "Changing job status. Msg ID: %d, Status: %d", static_cast<int>(id), status);
  int fd = platform::open(kApiStatFile, O_RDWR);
  if (fd < 0) return 0;
  off_t position = 0;
  const bool located = locate(fd, id, &position);
  if (located) {
    // Starts zeroed and replaces the whole record, so report fields of an earlier status do not
    // survive a change.
    Record r;
    r.put32(0, id);
    r.put16(4, static_cast<uint16_t>((status & 0x3FF) << 6));
    put_time(&r);
    put_report_fields(id, status, &r);
    // The report counts for one status change only. It is reset after put_report_fields has read
    // it; otherwise the next message would take over its fields.
    g_srv.lb_report_mode = -1;
    if (::pwrite(fd, r.bytes, sizeof r.bytes, position) != static_cast<ssize_t>(sizeof r.bytes)) {
      SLOG_D(3, "Status record of Msg ID %u not written", id);
    }
  }
  ::close(fd);
  return located ? 1 : 0;
}
