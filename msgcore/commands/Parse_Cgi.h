// The command dispatcher of the text commands of the web interface and the
// API: "<verb> <object> <fields>", each data field ended by "^|^". Replies are
// short texts ("SUCCESS", "ERROR", "ERROR:..."), the path of a file to read
// (/var/run/RESPONSE_FILE for listings, a trigger file), or a number.
#pragma once

#include <string>

// One command line; returns the reply text.
std::string parse(const char* command);
