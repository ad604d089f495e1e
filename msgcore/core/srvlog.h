// Log-line shorthands of the server. Each source file defines
//   static constexpr const char* kSource = "msgcore";   (the name its lines print)
// and then:
//   SLOG_D(level, "text %d", x)  ->  "debug: <src>: <line>: <func>: text <x>"
#pragma once

#include "common/logging.h"

#define SLOG_D(level, fmt, ...) \
  log_printf(level, "debug: %s: %d: %s: " fmt, kSource, __LINE__, __func__, ##__VA_ARGS__)
