// The leveled logger and the two message logs (sms outcomes, modem conversation).
#include "common/logging.h"

#include <sys/time.h>
#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "common/platform.h"

namespace {

constexpr const char* kSource = "common/utilities";
constexpr const char* kGeneralConf = "/var/config/general_conf";
constexpr int kDefaultLevel = 3;
constexpr time_t kRefreshPeriod = 60;
constexpr size_t kMessageSize = 5021;   // at most 5,020 characters of message
constexpr size_t kTimestampSize = 80;

// Process-wide and unguarded: each program is single-threaded.
int g_level = kDefaultLevel;
time_t g_last_refresh = 0;
std::string g_device;

void format_timestamp(char* out, size_t size) {
  struct timeval tv;
  platform::clock().wall_time(&tv);
  time_t seconds = tv.tv_sec;
  struct tm tm;
  localtime_r(&seconds, &tm);
  double sec = tm.tm_sec + static_cast<double>(tv.tv_usec) / 1000000.0;
  std::snprintf(out, size, "[%02d/%02d/%02d %d:%02d:%2.3f]", tm.tm_mon + 1, tm.tm_mday,
                tm.tm_year - 100, tm.tm_hour, tm.tm_min, sec);
}

// Decimal reading as the configuration files are written by hand: leading
// blanks skipped, stops at the first non-digit, no digits gives 0.
int parse_level(const char* text) {
  long v = std::strtol(text, nullptr, 10);
  if (v > 1000000) v = 1000000;
  if (v < -1000000) v = -1000000;
  return static_cast<int>(v);
}

// Re-reads log_level at most once a minute. The two lines go to standard
// error only and are never filtered; the time stamp is made only for them.
void refresh_level_if_due() {
  time_t now = platform::clock().now_s();
  if (now <= g_last_refresh + kRefreshPeriod) return;
  char timestamp[kTimestampSize];
  format_timestamp(timestamp, sizeof timestamp);
  char value[256];
  std::memset(value, 0, sizeof value);
  if (read_config_value(kGeneralConf, "log_level", value) != 1) {
    g_level = kDefaultLevel;
    std::fprintf(stderr, "%s Error reading log level setting. Default to 3.\n", timestamp);
  } else {
    g_level = parse_level(value);
    std::fprintf(stderr, "%s Read configured log level value: %d.\n", timestamp, g_level);
  }
  g_last_refresh = now;
}

}  // namespace

int log_printf(int level, const char* format, ...) {
  // A filtered call costs the level test only: nothing is formatted.
  if (!log_level_enabled(level)) return 0;

  char message[kMessageSize];
  message[0] = '\0';
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (n < 0) message[0] = '\0';
  }
  int length = static_cast<int>(std::strlen(message));

  char timestamp[kTimestampSize];
  format_timestamp(timestamp, sizeof timestamp);
  std::string line = std::string(timestamp) + " " + message;
  platform::syslog_line(LOG_DEBUG, line.c_str());
  std::fprintf(stderr, "%s\n", line.c_str());
  return length;
}

bool log_level_enabled(int level) {
  refresh_level_if_due();
  return level <= g_level;
}

void livelog_set_device(const char* device) { g_device = device != nullptr ? device : ""; }

void livelog(const char* text, const char* direction) {
  if (text == nullptr) text = "";
  if (direction == nullptr) direction = "";
  std::string line = std::string("livelog: [") + direction + "] : " + text;
  platform::syslog_line(LOG_INFO, line.c_str());
  log_printf(1, "debug: %s: %d: %s: tty[%s]: livelog: [%s] : [%s]", kSource, __LINE__,
             "livelog", g_device.c_str(), direction, text);
}

void sms_log(const char* number, const char* direction, const char* log_name, char* text) {
  if (number == nullptr) number = "";
  if (direction == nullptr) direction = "";
  if (log_name == nullptr) log_name = "";
  // A message read from the modem is followed by its final result code.
  if (text != nullptr && std::strcmp(direction, "RECV FROM") == 0) {
    char* ok = std::strstr(text, "OK");
    if (ok != nullptr) *ok = '\0';
  }
  std::string line = std::string(log_name) + ": [" + direction + "] : " + number +
                     " : [MSG] : " + (text != nullptr ? text : "");
  platform::syslog_line(LOG_INFO, line.c_str());
}

void syslog_printf(int priority, const char* format, ...) {
  char line[kMessageSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  platform::syslog_line(priority, line);
}

void logger_reset_for_tests() {
  g_level = kDefaultLevel;
  g_last_refresh = 0;
}

int logger_current_level() { return g_level; }
