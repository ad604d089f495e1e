// Reading a trigger configuration file whole, and replacing it whole through
// /var/run/temp_file, so that the web interface, which reads the files
// itself, always finds a complete file.
#pragma once

#include <string>
#include <vector>

#include "msgcore/triggers/trigger_records.h"

// False when the file cannot be opened or read. A torn last record is left
// out (and logged): a rewrite then drops it.
bool read_trigger_file(const char* path, TriggerFile* out);
// Writes the records to /var/run/temp_file and renames it over the path.
// False, with the temporary file removed and the old file untouched, when
// that fails.
bool rewrite_trigger_file(const char* path, const std::vector<TriggerRecord>& records);

// Drops the record at a position counted from 1: "SUCCESS", or "ERROR" (the
// file untouched) when there is no such record or the file cannot be used.
std::string delete_trigger_record(const char* path, int number);
// The records that have at least this many fields, in file order.
std::vector<TriggerRecord> records_with_fields(const TriggerFile& file, size_t fields);
