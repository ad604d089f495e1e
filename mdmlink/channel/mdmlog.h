// Log-line shorthands of the modem process. Each source file defines
//   static constexpr const char* kSource = "utilities";   (the name its lines print)
// and then:
//   MLOG_D(level, "text %d", x)  ->  "debug: <src>: <line>: <func>: tty[<dev>]: text <x>"
//   MLOG_P(level, "text %d", x)  ->  "<src>: <line>: <func>: tty[<dev>]: text <x>"
//   MLOG_C(level, "text %d", x)  ->  "<src>: <line>: <func>: tty:[<dev>], text <x>"
#pragma once

#include "common/logging.h"
#include "mdmlink/modem/state.h"

#define MLOG_D(level, fmt, ...) \
  log_printf(level, "debug: %s: %d: %s: tty[%s]: " fmt, kSource, __LINE__, __func__, \
             g_mdm.global_ttySX, ##__VA_ARGS__)
#define MLOG_P(level, fmt, ...) \
  log_printf(level, "%s: %d: %s: tty[%s]: " fmt, kSource, __LINE__, __func__, \
             g_mdm.global_ttySX, ##__VA_ARGS__)
#define MLOG_C(level, fmt, ...) \
  log_printf(level, "%s: %d: %s: tty:[%s], " fmt, kSource, __LINE__, __func__, \
             g_mdm.global_ttySX, ##__VA_ARGS__)
