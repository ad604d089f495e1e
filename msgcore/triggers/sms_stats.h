// /var/config/sms_stats_file: six 32-bit counters (created at start-up). The
// trigger requests of the API count their refusals here.
#pragma once

// Adds one to the counter at the byte offset, in place (nothing when the
// file cannot be opened).
void sms_stats_increment(int offset);
