// Writer of key=value configuration files.
#pragma once

// 1 when the file holds the new line afterwards, 0 when it could not be written.
int cli_write_key_value(const char* path, const char* key, const char* value);
