/*
 * Holds the single process-wide state object and writes this modem's status byte, skipped while no
 * segment is set.
 */
#include "mdmlink/modem/state.h"

MdmState g_mdm;

void set_status_byte(char value) {
  if (g_mdm.modem_status_segment != nullptr) {
    g_mdm.modem_status_segment[g_mdm.modem_index] = value;
  }
}
