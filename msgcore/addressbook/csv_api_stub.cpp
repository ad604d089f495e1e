// Placeholder until CSV import and export are built: nothing is imported or written.
#include "msgcore/addressbook/csv_api.h"
#include "msgcore/core/srvlog.h"

static constexpr const char* kSource = "csv_api";

int parse_csv(const char* path) {
  SLOG_D(3, "CSV file not imported (not available): [%s]", path);
  return 1;
}

int export_csv(const char* path) {
  SLOG_D(3, "CSV file not exported (not available): [%s]", path);
  return 1;
}
