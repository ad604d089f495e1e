/*
 * Turns the date and time stamp of a received message into a digits-only argument and runs the
 * clock setter with it. date_argument checks and formats without touching shared state;
 * set_date_from_message hands it the two texts held in g_srv. A stamp that fails the check leaves
 * the clock and date_set_flag as they were, so a later message can still set the time.
 */
#include "msgcore/triggers/set_date.h"

#include <cstdio>
#include <vector>

#include "common/platform.h"
#include "msgcore/core/srvlog.h"
#include "msgcore/core/state.h"
#include "msgcore/jobs/utilities.h"
#include "msgcore/triggers/action_handlers.h"

static constexpr const char* kSource = "messageprocessor";

namespace {

// The pieces of text between the separator; a missing piece is empty.
std::vector<std::string_view> pieces(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  for (size_t start = 0;;) {
    size_t at = text.find(separator, start);
    // Empty pieces are kept, so "24//05" still counts three and is refused by field_value, not by
    // the count.
    out.push_back(text.substr(start, at == std::string_view::npos ? text.npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// One or two decimal digits within [low, high].
bool field_value(std::string_view text, int low, int high, int* value) {
  // The limit of two characters keeps v at 99 or less, and signs and blanks fail the digit test.
  if (text.empty() || text.size() > 2) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return v >= low && v <= high;
}

}  // namespace

std::optional<std::string> date_argument(std::string_view date, std::string_view time) {
  std::vector<std::string_view> d = pieces(date, '/');
  // The zone is cut off, not applied: "07:08:09+04" is split as "07:08:09".
  std::vector<std::string_view> t = pieces(time.substr(0, time.find_first_of("+-")), ':');
  int year, month, day, hours, minutes, seconds;
  if (d.size() != 3 || t.size() != 3 || !field_value(d[0], 0, 99, &year) ||
      !field_value(d[1], 1, 12, &month) || !field_value(d[2], 1, 31, &day) ||
      !field_value(t[0], 0, 23, &hours) || !field_value(t[1], 0, 59, &minutes) ||
      !field_value(t[2], 0, 60, &seconds)) {
    return std::nullopt;
  }
  char argument[32];
  // "24/03/05" with "07:08:09" gives "030507082024.09".
  std::snprintf(argument, sizeof argument, "%02d%02d%02d%02d%d.%02d", month, day, hours, minutes,
                year + 2000, seconds);
  return std::string(argument);
}

void set_date_from_message(ActionObject&) {
  std::optional<std::string> argument = date_argument(g_srv.received_date, g_srv.received_time);
  if (!argument) {
    SLOG_D(3, "Clock not set: the received time stamp [%s %s] is not a date", g_srv.received_date,
           g_srv.received_time);
    return;
  }
  std::fprintf(stderr, "date %s\n", argument->c_str());
  // Run without a shell: only the checked digits reach the clock setter.
  platform::run_program({"/bin/date", *argument}, false);
  // While this is not 0, build_action_object turns further set-date triggers into kActionNone.
  g_srv.date_set_flag = 1;
  cancel_time_sync();
}
