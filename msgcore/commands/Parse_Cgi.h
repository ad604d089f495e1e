// The command dispatcher of the web interface's text commands.
#pragma once

#include <string>

// One command line; returns the reply text.
std::string parse(const char* command);
