// /var/run/trig_stat: broadcast triggers processed, then action triggers processed.
#include <cstdint>
#include <cstdio>

#include "common/platform.h"
#include "msgcore/jobs/utilities.h"

void update_trig_file(int action) {
  int32_t counters[2] = {0, 0};
  if (FILE* in = platform::fopen(kTrigStatFile, "rb")) {
    // A file too short for both counters restarts both at zero, as a missing one does.
    if (std::fread(counters, sizeof counters, 1, in) != 1) counters[0] = counters[1] = 0;
    std::fclose(in);
  }
  // Counters 4 and 7 become 5 and 7 for action 0, and 4 and 8 for any other value.
  ++counters[action == 0 ? 0 : 1];
  FILE* out = platform::fopen(kTrigStatFile, "wb");
  if (out == nullptr) return;
  std::fwrite(counters, sizeof counters, 1, out);
  std::fclose(out);
}
