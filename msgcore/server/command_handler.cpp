// Table B: the commands of the web interface and the API on gui_handler_fd,
// each a length datagram then the command datagram, answered to the sender.
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "common/platform.h"
#include "msgcore/addressbook/csv_api.h"
#include "msgcore/commands/Parse_Cgi.h"
#include "msgcore/core/signals.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/core/state.h"
#include "msgcore/jobs/job_file.h"
#include "msgcore/jobs/send_request.h"
#include "msgcore/server/command_assembler.h"
#include "msgcore/server/event_loop.h"
#include "msgcore/supervision/supervision.h"
#include "msgcore/triggers/api_trigger_request.h"

static constexpr const char* kSource = "msgcore";

namespace {

constexpr size_t kReplySize = 600;
// Datagrams read in one pass at most: a flood of unpaired datagrams cannot
// keep the loop from the other sockets.
constexpr int kMaxDatagramsPerPass = 2 * kMaxCommandsPerPass;
constexpr const char* kExportPath = "/var/run/QZ_Address_Book.csv";

CommandAssembler g_assembler;

bool starts_with(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

void reply_to(const DatagramSender& to, const std::string& reply) {
  // The reply buffer holds 600 bytes, the last one a terminator.
  size_t n = std::min(reply.size(), kReplySize - 1);
  ::sendto(g_srv.gui_handler_fd, reply.data(), n, 0,
           reinterpret_cast<const struct sockaddr*>(&to.addr), to.len);
}

std::string handle_send_sms(const std::string& command) {
  SLOG_D(5, "Send SMS Command: [%s]", command.c_str());
  if (api_ProcessTrigs(command.c_str()) != 0) {
    SLOG_D(5, "Process Trigger.");
    return "OK";
  }
  if (g_srv.dispatch_busy == 1) {
    SLOG_D(5, "Add to pending jobs.");
    add_to_pending_jobs(command.c_str());
    return "OK";
  }
  if (create_jobfile_to_mdmlink(command.c_str()) > 0) {
    SLOG_D(5, "Send job to mdmlink handler.");
    send_job_to_mdmlink_handler(command.c_str());
  }
  return "";
}

void handle_csv_import() {
  parse_csv(kCsvUploadPath);
  csv_clear_upload();
}

// *send_reply false when no reply goes out. When the time-out in force cannot
// be kept aside, nothing is changed and the export is refused: the server
// goes on serving.
void handle_csv_export(std::string* reply, bool* send_reply) {
  if (FILE* in = platform::fopen("/var/config/httptimeout", "r")) {
    char first[128] = {0};
    if (std::fgets(first, sizeof first, in) == nullptr) first[0] = '\0';
    std::fclose(in);
    first[std::strcspn(first, "\n")] = '\0';
    FILE* out = platform::fopen("/var/config/tmp_httptimeout", "w");
    if (out == nullptr) {
      SLOG_D(3, "CSVEXPORT refused: cannot write [/var/config/tmp_httptimeout]");
      *reply = "ERROR:cannot keep the http time-out";
      return;
    }
    std::fputs(first, out);
    std::fclose(out);
  }
  if (FILE* t = platform::fopen("/var/config/httptimeout", "w")) {
    std::fputs("3600", t);
    std::fclose(t);
  }
  FILE* location = platform::fopen("/var/run/csv_export_file_location_file", "w");
  if (location == nullptr) {
    *send_reply = false;
    return;
  }
  std::fprintf(location, "%s\n", kExportPath);
  std::fclose(location);
  export_csv(kExportPath);
  platform::run_program({"/sbin/create_address_book_tar"}, false);
  *reply = kExportPath;
}

void handle_dialout(DialoutResult result, const std::string& reason, std::string* reply) {
  *reply = result == DialoutResult::refused ? "ERROR:" + reason : "";
}

// Reads the waiting datagram when FIONREAD says it is empty: an empty datagram
// would otherwise keep the socket readable for ever. Only an empty head of the
// queue is taken; anything else waits for the next pass.
void drain_empty_datagram() {
  char byte;
  ssize_t size = ::recv(g_srv.gui_handler_fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK | MSG_TRUNC);
  if (size != 0) return;
  ::recv(g_srv.gui_handler_fd, &byte, 1, MSG_DONTWAIT);
  SLOG_D(5, "Empty datagram on the command socket dropped.");
}

}  // namespace

void handle_command(const std::string& command, std::string* reply, bool* send_reply) {
  *send_reply = true;
  reply->clear();
  const char* text = command.c_str();
  if (starts_with(command, "send-sms")) {
    *reply = handle_send_sms(command);
  } else if (starts_with(command, "CSVFILE")) {
    handle_csv_import();
  } else if (starts_with(command, "CSVEXPORT")) {
    handle_csv_export(reply, send_reply);
  } else if (starts_with(command, "DialoutRequest")) {
    std::string reason;
    handle_dialout(dialout_request(text, &reason), reason, reply);
  } else if (starts_with(command, "DialoutRelease")) {
    std::string reason;
    handle_dialout(dialout_release(text, &reason), reason, reply);
  } else {
    *reply = parse(text);
  }
}

void handle_gui_commands() {
  int waiting = 0;
  if (::ioctl(g_srv.gui_handler_fd, FIONREAD, &waiting) < 0) waiting = 0;
  std::fprintf(stderr, "FIONREAD - n - %d\n", waiting);
  if (waiting <= 0) {
    drain_empty_datagram();
    return;
  }
  static char datagram[65536];
  int commands = 0;
  for (int i = 0; i < kMaxDatagramsPerPass && commands < kMaxCommandsPerPass; ++i) {
    if (shutdown_requested) break;  // the loop ends the server before anything else
    DatagramSender from;
    from.len = sizeof from.addr;
    ssize_t n = ::recvfrom(g_srv.gui_handler_fd, datagram, sizeof datagram, MSG_DONTWAIT,
                           reinterpret_cast<struct sockaddr*>(&from.addr), &from.len);
    if (n < 0) break;  // nothing more is waiting
    CommandAssembler::Result r =
        g_assembler.feed(from, std::string_view(datagram, static_cast<size_t>(n)), platform::now());
    switch (r.kind) {
      case CommandAssembler::Kind::dropped:
        SLOG_D(5, "Empty datagram on the command socket dropped.");
        break;
      case CommandAssembler::Kind::pending:
        break;
      case CommandAssembler::Kind::refused:
        SLOG_D(3, "Command refused: %s", r.text.c_str());
        reply_to(from, "ERROR:" + r.text);
        ++commands;
        break;
      case CommandAssembler::Kind::command: {
        std::string reply;
        bool send_reply = true;
        handle_command(r.text, &reply, &send_reply);
        if (send_reply) reply_to(from, reply);
        ++commands;
        break;
      }
    }
  }
}
