// Cancelling the queued jobs of one priority (1 to 3), or all of them (0).
#include <string>

#include "common/platform.h"
#include "msgcore/commands/command_handlers.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/jobs/job_file.h"

static constexpr const char* kSource = "Parse_Cgi";

namespace {

// Cuts only the end of the text: "2 \r\n" becomes "2", while leading blanks stay.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// A result of 0 counts as a failure here, whereas count_remaining_jobs fails only on a negative
// one.
bool delete_jobs(int priority) {
  if (priority == 0) return exec_sql("delete from job_table", 2) > 0;
  return exec_sql("delete from job_table where (priority = ?)", {priority}, 2) > 0;
}

// The count comes back through a global, which is zeroed first so that an earlier query's count
// cannot be taken for this one.
bool count_remaining_jobs(long* count) {
  exec_sql_count_result = 0;
  if (exec_sql("select count(*) from job_table", 1) < 0) return false;
  *count = exec_sql_count_result;
  return true;
}

}  // namespace

std::string jobs_cancel(CommandFields& f) {
  std::string_view text = trimmed(f.rest());
  // A minus sign passes the digit check, so "-1" reaches the cleanup program and is refused only
  // before the delete.
  const bool negative = !text.empty() && text[0] == '-';
  if (!is_decimal(negative ? text.substr(1) : text)) {
    SLOG_D(3, "Jobs not cancelled: priority [%.*s] is not a number", static_cast<int>(text.size()), text.data());
    return "ERROR";
  }
  const int priority = command_number(text);
  platform::run_program({"api_stats_cleanup", std::to_string(priority)}, true);
  long remaining = 0;
  if (priority < 0 || !delete_jobs(priority) || !count_remaining_jobs(&remaining)) return "ERROR";
  g_jobs.total = static_cast<int32_t>(remaining);
  if (priority == 0) {
    g_jobs.total = 0;
    // Priorities above 3 also get this far; the bound below keeps them from indexing past the
    // counters, and only the total changes for them.
    g_jobs.priority[1] = g_jobs.priority[2] = g_jobs.priority[3] = 0;
  } else if (priority <= 3) {
    g_jobs.priority[priority] = 0;
  }
  if (priority == 0 || priority == 3) clear_hp_jobs();
  write_job_stats();
  return "SUCCESS";
}
