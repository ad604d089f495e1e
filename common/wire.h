// The datagrams between the two programs, defined once: each form with its
// builder, its splitter and the size limit of the program that receives it.
// Pure: no sockets here (the programs send and receive, this names the bytes).
//
//   mdmlink -> msgcore, local datagrams to /var/run/UNIXSOCKET:
//     "P_JB"                                  ready for the next job
//     "SMSGapi <id> <state>"                  outcome of a job with an id
//     "SMSG<index>^|^sender^|^date^|^time^|^text^|^coding^|^"   a received message
//   msgcore -> mdmlink, UDP datagrams to port 40403:
//     "<path>" or "api <path>"                a job file to send
//     "ISABROADCASTTRIGGER <modem> <path>"    a stored broadcast job
//     "message <id>^|^<number>^|^<enc>^|^<length>^|^<text>"   one message as a string
//     "cmd <name> <argument>"                 a setting or an order for the modem
//     "cmd report_taken <report>"             the server took a job report or a received message
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace wire {

// ---- size limits ---------------------------------------------------------

// mdmlink -> msgcore: the server reads at most this many bytes of a datagram
// (into a zeroed buffer one byte larger); nothing longer is ever built.
constexpr std::size_t kReportMax = 511;
// msgcore -> mdmlink: the modem process reads at most this many bytes of a
// datagram (into a zeroed buffer one byte larger).
constexpr std::size_t kCommandMax = 5119;
// A "cmd" datagram as the server sends it: the text zero-padded to this size.
constexpr std::size_t kCommandPadded = 100;

// Every field of a received message and of the string form is followed by it.
constexpr std::string_view kSeparator = "^|^";

// ---- mdmlink -> msgcore ----------------------------------------------------

constexpr const char* kPendingJobs = "P_JB";

// "SMSGapi <id> <state>" (the id unsigned, the state signed).
std::string job_report(unsigned job_id, int state);

struct ReceivedMessage {
  int modem_index = 0;
  std::string sender;
  std::string date;  // "yy/mm/dd"
  std::string time;  // "hh:mm:ss"
  std::string text;
  int encoding = 0;  // the coding digit: 0, 1 or 2
};

// The received-message datagram. The sender, date and time come from outside
// and must not move the fields behind them, so a "|" in them becomes a blank
// (the text may hold anything: the splitter takes the coding from the end).
// Empty when the datagram would be longer than kReportMax.
std::string received_message(const ReceivedMessage& message);

// What a datagram on the server's socket is, by its first bytes, tested in this
// order: "P_JB", "SMSGapi", "SMSG", anything else.
enum class ReportKind { pending_jobs, job_report, received_message, other };
ReportKind report_kind(std::string_view datagram);

struct ReceivedFields {
  std::vector<std::string> fields;  // split at every separator, for the log
  std::string modem;                // field 0: "SMSG" and the modem digit
  std::string sender, date, time, text, coding;
};

// Splits a received-message datagram (read up to a zero byte). The first four
// fields are taken from the left and the coding digit from the right, so a
// text holding the separator is kept whole; missing fields are empty.
ReceivedFields split_received(std::string_view datagram);

// ---- msgcore -> mdmlink ----------------------------------------------------

// "api <path>": a job with an id in its name (job id, modem index, priority).
std::string api_job(std::string_view path);
// "ISABROADCASTTRIGGER <modem> <path>".
std::string broadcast_job(int modem, std::string_view path);
// "message <id>^|^<number>^|^<encoding>^|^<length>^|^<text>", the length being
// the text's.
std::string string_job(unsigned job_id, std::string_view number, int encoding, std::string_view text);

enum class JobForm { string_form, api_path, plain_path, broadcast, other };
struct JobAnnouncement {
  JobForm form = JobForm::other;
  std::string path;  // the job file (empty for the string form and for other)
};
// The form of a job datagram by its start: "message ", "api ", "/tmp/",
// "ISABROADCASTTRIGGER <digits> <path>"; anything else (or a broadcast form
// without digits, blank and path) is other.
JobAnnouncement split_job(std::string_view datagram);

struct StringJob {
  std::string job_id, number, encoding, length;  // the four fields as they stand
  std::string_view text;                         // everything after the fourth separator
};
// The fields of the string form; false when it does not start with "message "
// or one of the four fields lacks its separator.
bool split_string_job(std::string_view datagram, StringJob* out);

// The commands, told apart as the modem process always has: the datagram
// contains "cmd" and the name, tested in this order. The confirmation of a
// report is told by its start alone, as the report it carries may hold
// anything.
enum class Command { none, report_taken, signal_strength, reset_modem, international_dialing, pdu_mode };
Command command_kind(std::string_view datagram);
// The name of each command as it appears in the datagram.
const char* command_name(Command command);
// "cmd <name>" or "cmd <name> <argument>".
std::string command(Command command, std::string_view argument = {});
// The text after the second blank ("cmd <name> <argument>"), up to a zero
// byte; empty when there is none.
std::string_view command_argument(std::string_view datagram);
// "cmd report_taken <report>": the server's confirmation that it took a job
// report or a received message, which the modem process then stops holding.
std::string report_taken(std::string_view report);
// The command zero-padded to kCommandPadded bytes (cut to kCommandPadded - 1
// characters), as the server sends it.
std::string padded_command(std::string_view text);

}  // namespace wire
