// Writer of key=value configuration files.
#pragma once

// 1 when the file holds the new line afterwards, 0 when it could not be written.
int cli_write_key_value(const char* path, const char* key, const char* value);

// The same writer for another program's own files: its temporary files are
// made from temp_template ("/tmp/<name>-XXXXXX") and its log lines carry its
// source and function names.
int write_key_value_file(const char* path, const char* key, const char* value,
                         const char* temp_template, const char* log_source,
                         const char* log_function);
