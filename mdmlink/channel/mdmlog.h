// Log-line shorthands of the modem process. Each source file defines
//   static constexpr const char* kSource = "utilities";   (the name its lines print)
// and then:
//   MLOG_D(level, "text %d", x)  ->  "debug: <src>: <line>: <func>: tty[<dev>]: text <x>"
//   MLOG_P(level, "text %d", x)  ->  "<src>: <line>: <func>: tty[<dev>]: text <x>"
//   MLOG_C(level, "text %d", x)  ->  "<src>: <line>: <func>: tty:[<dev>], text <x>"
// The NAMED_ forms print a given function name: the lines a helper writes on
// behalf of the routine that the log names.
#pragma once

#include "common/logging.h"

// The device path every line prints (the modem process sets it once at start-up).
void mdm_set_log_device(const char* device);
const char* mdm_log_device();

#define NAMED_LOG_D(func, level, fmt, ...) \
  log_printf(level, "debug: %s: %d: %s: tty[%s]: " fmt, kSource, __LINE__, func, mdm_log_device(), ##__VA_ARGS__)
#define NAMED_LOG_P(func, level, fmt, ...) \
  log_printf(level, "%s: %d: %s: tty[%s]: " fmt, kSource, __LINE__, func, mdm_log_device(), ##__VA_ARGS__)
#define NAMED_LOG_C(func, level, fmt, ...) \
  log_printf(level, "%s: %d: %s: tty:[%s], " fmt, kSource, __LINE__, func, mdm_log_device(), ##__VA_ARGS__)

#define MLOG_D(level, fmt, ...) NAMED_LOG_D(__func__, level, fmt, ##__VA_ARGS__)
#define MLOG_P(level, fmt, ...) NAMED_LOG_P(__func__, level, fmt, ##__VA_ARGS__)
#define MLOG_C(level, fmt, ...) NAMED_LOG_C(__func__, level, fmt, ##__VA_ARGS__)
