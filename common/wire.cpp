// Builders and splitters of the datagrams between the two programs.
#include "common/wire.h"

#include <cstdio>

namespace wire {

namespace {

constexpr std::string_view kBroadcastPrefix = "ISABROADCASTTRIGGER ";

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of reading past its end.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Without a zero byte find gives npos and the whole text is kept. The splitters call this first,
// so zero padding never ends up in a field.
std::string_view until_zero(std::string_view text) { return text.substr(0, text.find('\0')); }

// A field that must not be taken for a separator: "|" becomes a blank.
std::string fixed_field(const std::string& value) {
  // One blank per bar keeps the length and breaks up any separator inside the value: "a^|^b"
  // becomes "a^ ^b".
  std::string out = value;
  for (char& c : out) {
    if (c == '|') c = ' ';
  }
  return out;
}

// The field that starts at *pos and ends at the next separator; *pos moves past
// it. False (nothing taken) when no separator follows.
bool take_field(std::string_view text, std::size_t* pos, std::string* field) {
  if (*pos > text.size()) return false;
  const std::size_t end = text.find(kSeparator, *pos);
  // Both *pos and *field are still untouched here, which lets split_received pick up the
  // unterminated rest from the same position.
  if (end == std::string_view::npos) return false;
  field->assign(text.substr(*pos, end - *pos));
  *pos = end + kSeparator.size();
  return true;
}

}  // namespace

std::string job_report(unsigned job_id, int state) {
  // The longest report is 30 characters: 8 for "SMSGapi ", 10 for the id, a blank and 11 for the
  // state.
  char text[64];
  std::snprintf(text, sizeof text, "SMSGapi %u %d", job_id, state);
  return text;
}

std::string received_message(const ReceivedMessage& m) {
  std::string d = "SMSG" + std::to_string(m.modem_index);
  for (const std::string* field : {&m.sender, &m.date, &m.time}) {
    d += kSeparator;
    d += fixed_field(*field);
  }
  d += kSeparator;
  d += m.text;
  d += kSeparator;
  d += std::to_string(m.encoding);
  d += kSeparator;
  // Refused rather than cut, since a cut would lose the coding at the end. With a one-digit modem
  // index, an 8-character date and time and a one-digit coding, the fixed part takes 40 bytes,
  // leaving 471 for sender and text together.
  return d.size() <= kReportMax ? d : std::string();
}

ReportKind report_kind(std::string_view d) {
  if (starts_with(d, kPendingJobs)) return ReportKind::pending_jobs;
  // Must come before the "SMSG" test, which would also match every job report.
  if (starts_with(d, "SMSGapi")) return ReportKind::job_report;
  if (starts_with(d, "SMSG")) return ReportKind::received_message;
  return ReportKind::other;
}

ReceivedFields split_received(std::string_view datagram) {
  ReceivedFields f;
  const std::string_view text = until_zero(datagram);
  // A separator inside the text splits it here as well, so this list can hold more entries than
  // the named fields. A separator at the very end adds no empty entry.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(kSeparator, start);
    if (end == std::string_view::npos) end = text.size();
    f.fields.emplace_back(text.substr(start, end - start));
    start = end + kSeparator.size();
  }
  std::size_t pos = 0;
  for (std::string* field : {&f.modem, &f.sender, &f.date, &f.time}) {
    if (!take_field(text, &pos, field)) {
      // For "SMSG0^|^123" the modem is "SMSG0", the sender becomes "123" and the later fields stay
      // empty.
      if (pos <= text.size()) field->assign(text.substr(pos));  // the last field, unterminated
      return f;
    }
  }
  std::string_view rest = text.substr(pos);
  // The closing separator has to go first, or rfind would find it instead of the one before the
  // coding. "a^|^b^|^0^|^" is trimmed to "a^|^b^|^0", which gives the text "a^|^b" and the coding
  // "0".
  if (rest.size() >= kSeparator.size() && rest.substr(rest.size() - kSeparator.size()) == kSeparator) {
    rest.remove_suffix(kSeparator.size());
  }
  const std::size_t last = rest.rfind(kSeparator);
  if (last == std::string_view::npos) {
    // With no separator left, everything is text and the coding stays empty.
    f.text.assign(rest);
  } else {
    f.text.assign(rest.substr(0, last));
    f.coding.assign(rest.substr(last + kSeparator.size()));
  }
  return f;
}

std::string api_job(std::string_view path) { return "api " + std::string(path); }

std::string broadcast_job(int modem, std::string_view path) {
  return std::string(kBroadcastPrefix) + std::to_string(modem) + " " + std::string(path);
}

std::string string_job(unsigned job_id, std::string_view number, int encoding, std::string_view text) {
  std::string d = "message " + std::to_string(job_id);
  d += kSeparator;
  d += number;
  d += kSeparator;
  d += std::to_string(encoding);
  d += kSeparator;
  // The length counts bytes, not characters.
  d += std::to_string(text.size());
  d += kSeparator;
  d += text;
  return d;
}

JobAnnouncement split_job(std::string_view datagram) {
  const std::string_view d = until_zero(datagram);
  // The form starts as other, so a broadcast datagram that fails its checks below needs no branch
  // of its own.
  JobAnnouncement a;
  if (starts_with(d, "message ")) {
    a.form = JobForm::string_form;
  } else if (starts_with(d, "api ")) {
    a.form = JobForm::api_path;
    a.path.assign(d.substr(4));
  } else if (starts_with(d, "/tmp/")) {
    a.form = JobForm::plain_path;
    a.path.assign(d);
  } else if (starts_with(d, kBroadcastPrefix)) {
    const std::string_view rest = d.substr(kBroadcastPrefix.size());
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    // At least one character must follow the blank. "3 /tmp/x" gives the path "/tmp/x", while "3 "
    // has digits + 1 equal to its size and stays other. The modem number is checked but not
    // returned.
    if (digits > 0 && digits + 1 < rest.size() && rest[digits] == ' ') {
      a.form = JobForm::broadcast;
      a.path.assign(rest.substr(digits + 1));
    }
  }
  return a;
}

bool split_string_job(std::string_view datagram, StringJob* out) {
  const std::string_view d = until_zero(datagram);
  if (!starts_with(d, "message ")) return false;
  // 8 is the length of "message ", so the first field taken is the job id.
  std::size_t pos = 8;
  for (std::string* field : {&out->job_id, &out->number, &out->encoding, &out->length}) {
    // On failure, the fields taken so far have already been written to *out.
    if (!take_field(d, &pos, field)) return false;
  }
  // A view into the caller's datagram, not a copy: the buffer must outlive out->text.
  out->text = d.substr(pos);
  return true;
}

const char* command_name(Command command) {
  switch (command) {
    case Command::signal_strength: return "signal_strength_cmd";
    case Command::reset_modem: return "reset_modem";
    case Command::international_dialing: return "set_international_num_dial";
    case Command::pdu_mode: return "set_pdu_mode";
    case Command::report_taken: return "report_taken";
    case Command::none: break;
  }
  // The empty name is why command_kind leaves none out of its search list: an empty string is
  // found in any text.
  return "";
}

Command command_kind(std::string_view datagram) {
  const std::string_view d = until_zero(datagram);
  // Tested first because the report carried may itself contain a name such as "reset_modem", which
  // the search below would take for an order.
  if (starts_with(d, "cmd report_taken ")) return Command::report_taken;
  if (d.find("cmd") == std::string_view::npos) return Command::none;
  for (Command c : {Command::signal_strength, Command::reset_modem, Command::international_dialing,
                    Command::pdu_mode}) {
    if (d.find(command_name(c)) != std::string_view::npos) return c;
  }
  return Command::none;
}

std::string command(Command c, std::string_view argument) {
  std::string d = std::string("cmd ") + command_name(c);
  if (!argument.empty()) d += " " + std::string(argument);
  return d;
}

std::string report_taken(std::string_view report) { return command(Command::report_taken, report); }

// In "cmd set_pdu_mode 1" the blanks are at 3 and 16, so the result is "1". Later blanks stay in
// the argument, and the result points into the caller's datagram.
std::string_view command_argument(std::string_view datagram) {
  const std::string_view d = until_zero(datagram);
  const std::size_t first = d.find(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t second = d.find(' ', first + 1);
  if (second == std::string_view::npos) return {};
  return d.substr(second + 1);
}

std::string padded_command(std::string_view text) {
  // Cutting to 99 characters leaves room for at least one zero byte, where until_zero stops on the
  // receiving side.
  std::string d(until_zero(text).substr(0, kCommandPadded - 1));
  d.resize(kCommandPadded, '\0');
  return d;
}

}  // namespace wire
