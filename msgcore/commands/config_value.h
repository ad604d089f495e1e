// The server's writer of key=value settings files: the file is rewritten
// whole through a fresh /tmp/msgcore-write-XXXXXX that then replaces it.
#pragma once

// Every line "key=..." becomes "key=value" (appended when there is none; a
// missing file is created with the one line). 0, or -1 when it cannot be
// written.
int set_config_value(const char* path, const char* key, const char* value);
