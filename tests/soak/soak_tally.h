// The soak's bookkeeping: what was asked of the gateway and what came out,
// counted from the texts the run leaves behind (the server's status-change
// log lines, the simulator's list of sent messages, the inbox writer's
// records). Pure functions over strings, so the counting is tested apart.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace soak {

// Final statuses per job id, taken from every "Changing job status. Msg ID: %d,
// Status: %d" line of the text; status 2 (the server took the job) is not an
// outcome and is left out.
std::map<unsigned, std::vector<int>> outcomes_in_log(const std::string& log);

// How often each (recipient, text) pair reached the network, from "sent" lines of the
// simulator (fields "da=" and " text=").
std::map<std::pair<std::string, std::string>, int> sends_in_list(const std::vector<std::string>& sent_lines);

// How often the modem process recorded each (recipient, text) pair as sent
// ("sentlog: [SENT TO] : <number> : [MSG] : <text>" lines).
std::map<std::pair<std::string, std::string>, int> sent_records_in_log(const std::string& log);

// How often each marker occurs in the inbox writer's "message ..." events.
std::map<std::string, int> markers_in_inbox(const std::vector<std::string>& events,
                                            const std::set<std::string>& markers);

// The text of job id, as the soak writes it; its recipients.
std::string job_text(unsigned id);
std::vector<std::string> job_numbers(unsigned id);
// The marker of the k-th received message.
std::string received_marker(int k);

struct Figures {
  int submitted = 0;
  int accepted = 0;           // the server answered the "send-sms" command
  int outcomes = 0;           // accepted jobs with exactly one final status
  int without_outcome = 0;    // accepted jobs with none (lost)
  int reports_unheard = 0;    // of those: mdmlink sent its report, no server took it
  int repeated_outcomes = 0;  // accepted jobs with more than one
  int reports_repeated = 0;   // of those: mdmlink reported the job as often
  int taken_unanswered = 0;   // not accepted, but the job was taken all the same
  int duplicates = 0;         // sends to a recipient already recorded as sent, + inbox repeats
  int resends = 0;            // every repeated send, the message in flight at a kill included
  int received = 0;           // messages injected at the modem
  int received_lost = 0;
  int received_unread = 0;    // of those: the modem process never read them from the modem
  int received_repeated = 0;
  int mdmlink_kills = 0;
  int msgcore_kills = 0;
  int faults = 0;
  int stuck_on_vanished_line = 0;
  std::vector<std::string> repeated;  // "<number> <text> x<count>" of the repeated sends  // mdmlink never opened the device again
};

// True when the run was clean as far as the server is concerned: every loss
// and every repeated outcome is one that the modem process caused (a report
// sent to a server that was down or sent twice, a message it never read).
bool server_clean(const Figures& f);

// Fills the job and reception figures from what the run left behind.
void tally(const std::set<unsigned>& accepted, unsigned last_id, const std::string& log,
           const std::vector<std::string>& sent_lines, const std::vector<std::string>& inbox_events,
           int received, Figures* f);

// The figures, one per line, ending with the summary line
// "soak: accepted N, outcomes N, duplicates N, lost N, kills N".
std::string report(const Figures& f);

}  // namespace soak
