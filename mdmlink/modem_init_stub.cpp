// Placeholder until the module is built; replaced by its real implementation.
#include "mdmlink/modem_init.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

void resetmodem(int fd) {  }
void resetmodem2(int fd, const char* command) {  }
// Returns -1 without using fd, so a caller that checks the result sees a failed initialisation.
int init_modem(int fd) { return -1; }
int issue_init_commands(int fd) { return -1; }
void issue_modem_init_strings() {  }
void get_pdu_mode() {  }
int fix_baud_rate(int fd) { return -1; }
int set_message_format(int fd, int format) { return -1; }
int set_modem_encoding(int encoding) { return -1; }
// Ignores the text, so the SIM status held in g_mdm stays as it was.
void update_sim_status(const char* text) {  }
void check_allow_send_timeout(int fd) {  }
