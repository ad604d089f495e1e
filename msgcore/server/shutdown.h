// The server's end: on a stop request, and when the job store cannot start.
#pragma once

// Closes the job database, detaches the modem status segment, frees the SQL
// command buffer and ends the process with status 1.
[[noreturn]] void shutdown_server();
