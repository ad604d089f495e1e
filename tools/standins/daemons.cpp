#include "tools/standins/daemons.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common/platform.h"
#include "common/wire.h"
#include "tools/common/escape.h"
#include "tools/common/files.h"
#include "tools/standins/record.h"

namespace standin {
namespace {

// Text up to its terminating NUL (the senders include it).
std::string until_nul(const std::string& s, bool* had_nul) {
  size_t z = s.find('\0');
  *had_nul = z != std::string::npos;
  return *had_nul ? s.substr(0, z) : s;
}

// A received message forwarded by the server, field by field as an inbox keeps it.
void record_received(const std::string& text) {
  if (wire::report_kind(text) != wire::ReportKind::received_message) return;
  const wire::ReceivedFields f = wire::split_received(text);
  record("received from=" + escape(f.sender) + " date=" + escape(f.date) + " time=" + escape(f.time) +
         " coding=" + escape(f.coding) + " text=" + escape(f.text));
}

}  // namespace

// Records: "message <text>" for a type-1 header followed by its text (and
// "received ..." with its fields when it is a received message),
// "record type=4 value=<v>", and anything that does not fit as "bad ...".
int run_inbox_writer() {
  int fd = bind_unix_datagram("/var/run/INBOXSQL_SMS");
  if (fd < 0) {
    record("error cannot bind /var/run/INBOXSQL_SMS");
    return 1;
  }
  record("listening /var/run/INBOXSQL_SMS");
  int32_t want = -1;  // text length announced by the last header
  while (!platform::stop_requested()) {
    std::string d;
    if (!receive(fd, &d, 1.0)) continue;
    if (want >= 0) {
      bool nul = false;
      std::string text = until_nul(d, &nul);
      if (static_cast<int32_t>(d.size()) != want || !nul)
        record("bad text length " + std::to_string(d.size()) + " announced " + std::to_string(want) + ": " +
               escape(d));
      else {
        record("message " + escape(text));
        record_received(text);
      }
      want = -1;
      continue;
    }
    if (d.size() != 8) {
      record("bad header of " + std::to_string(d.size()) + " bytes: " + escape(d));
      continue;
    }
    int32_t type = 0, value = 0;
    std::memcpy(&type, d.data(), 4);
    std::memcpy(&value, d.data() + 4, 4);
    if (type == 1) want = value;
    else record("record type=" + std::to_string(type) + " value=" + std::to_string(value));
  }
  record("stopped");
  return 0;
}

// Records "add <path> size=<n> content=<hex>"; the record file is left in place.
int run_outbox_writer() {
  int fd = bind_unix_datagram("/var/run/SQL_SMS");
  if (fd < 0) {
    record("error cannot bind /var/run/SQL_SMS");
    return 1;
  }
  record("listening /var/run/SQL_SMS");
  while (!platform::stop_requested()) {
    std::string d;
    if (!receive(fd, &d, 1.0)) continue;
    bool nul = false;
    std::string text = until_nul(d, &nul);
    if (!nul || text.compare(0, 4, "add ") != 0) {
      record("bad " + escape(d));
      continue;
    }
    std::string path = text.substr(4);
    std::string content;
    if (tools::read_logical_file(path, &content)) {
      record("add " + escape(path) + " size=" + std::to_string(content.size()) + " content=" + tools::to_hex(content));
    } else {
      record("add " + escape(path) + " missing");
    }
  }
  record("stopped");
  return 0;
}

int run_udp32000_listener() {
  int fd = bind_udp(32000);
  if (fd < 0) {
    record("error cannot bind UDP 32000");
    return 1;
  }
  record("listening UDP " + std::to_string(platform::port(32000)));
  while (!platform::stop_requested()) {
    std::string d;
    if (!receive(fd, &d, 1.0)) continue;
    bool nul = false;
    record("datagram " + escape(until_nul(d, &nul)));
  }
  record("stopped");
  return 0;
}

}  // namespace standin
